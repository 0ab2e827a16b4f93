#pragma once
// Where the bytes of the test buffers come from.

#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

#include "data/data_shape.hpp"

namespace ostrivane {

// A data source is a type that makes the bytes of one test buffer:
//   fill(seed, bytes, may_use_workers)
// writes every byte of `bytes` from the buffer's seed, the same bytes for the
// same seed and size whichever threads make them; with may_use_workers it may
// hand a large fill to the harness's worker threads. name() names the data
// in reports.
template <class S>
concept data_source = requires(const S s, std::uint32_t seed, std::span<std::uint8_t> bytes, bool may_use_workers) {
    { s.name() } -> std::convertible_to<std::string_view>;
    { s.fill(seed, bytes, may_use_workers) } -> std::same_as<void>;
};

// The generator's bytes: byte i is the low 8 bits of the (i+1)-th raw output
// of std::mt19937 seeded with the seed (not uniform_int_distribution(0, 255),
// which derives bytes from other bits), given `shape` afterwards.
struct generator_source {
    data_shape shape = data_shape::uniform;

    std::string_view name() const noexcept { return shape_name(shape); }
    void fill(std::uint32_t seed, std::span<std::uint8_t> bytes, bool may_use_workers) const;
};

}  // namespace ostrivane
