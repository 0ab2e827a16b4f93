#pragma once
// Buffer sizes as "/sizes:" names them: a whole number with a unit (256K,
// 4K, 1M, 100B), a plain number of MiB (128), or "file", the size of the
// "/file:" data.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "library/fast_kernels.hpp"
#include "data/data_naming.hpp"
#include "measure/run_loop.hpp"

namespace ostrivane {

// The largest buffer: below 2 GiB, so that no method's signed 32-bit counter
// can pass 2^31 - 1, even with every byte one value (the check counts in 64
// bits).
inline constexpr std::uint64_t largest_buffer_bytes = (std::uint64_t{1} << 31) - 1;
static_assert(largest_buffer_bytes < fast_exact_bytes, "a buffer the fast kernels cannot count exactly");

inline constexpr std::string_view sizes_switch_prefix = "/sizes:";

// The entry that stands for the data's own size.
inline constexpr std::string_view data_size_entry = "file";

// What a "/sizes:" list asks for.
struct size_list {
    size_plan sizes = size_plan(std::vector<std::uint64_t>{});  // largest first, each once
    bool data_size = false;  // the data's own size besides, known once it is read

    friend bool operator==(const size_list&, const size_list&) = default;
};

// One entry's bytes: digits and a unit, B (bytes), K or KiB, M or MiB, G or
// GiB, or no unit for MiB; from 1 byte to largest_buffer_bytes. Throws
// option_error naming the entry.
std::uint64_t size_in_bytes(std::string_view entry);

// A "/sizes:" list's entries; throws option_error for a size it refuses.
size_list sizes_in(std::span<const std::string_view> entries);

// The sizes a run over data of `extent` measures: `sizes`, and with
// `data_size` the data's own size among them. Throws data_switch_error for
// data without a size, or with one beyond the largest buffer.
size_plan sizes_for_data(const size_plan& sizes, bool data_size, const data_extent& extent);

// What the data may hold of `available` bytes of memory: all but the one
// buffer a round counts, the largest of `sizes`. With `data_size` that buffer
// may be as large as the data itself, so the data gets half of what is left.
std::uint64_t memory_for_data(std::uint64_t available, const size_plan& sizes, bool data_size) noexcept;

}  // namespace ostrivane
