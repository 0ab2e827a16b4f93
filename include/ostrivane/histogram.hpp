// Ostrivane's byte histogram for C++20: the counts of each of the 256 byte
// values of a buffer, with the quickest kernel this CPU runs. The same calls
// as <ostrivane/histogram.h>, thread-safe, counts 64-bit and exact for any
// length.
//
//   const ostrivane::byte_counts counts = ostrivane::count_bytes(bytes);
//
// Precondition of every call: a span with a null data() has size() 0
// (std::span guarantees it for spans made from ranges); checked by assert.
#ifndef OSTRIVANE_HISTOGRAM_HPP
#define OSTRIVANE_HISTOGRAM_HPP

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ostrivane/histogram.h"

namespace ostrivane {

// counts[b] is the number of bytes equal to b.
using byte_counts = std::array<std::uint64_t, 256>;

// The counts of `bytes`.
inline byte_counts count_bytes(std::span<const std::uint8_t> bytes) {
    byte_counts counts{};
    [[maybe_unused]] const int status = ostrivane_add_bytes(bytes.data(), bytes.size(), counts.data());
    assert(status == 0 && "a span with null data and a non-zero size");
    return counts;
}

// Adds the counts of `bytes` to `counts`.
inline void add_bytes(std::span<const std::uint8_t> bytes, byte_counts& counts) {
    [[maybe_unused]] const int status = ostrivane_add_bytes(bytes.data(), bytes.size(), counts.data());
    assert(status == 0 && "a span with null data and a non-zero size");
}

// The counts of `bytes`, split over `threads` OpenMP threads (0: the OpenMP
// runtime's own team); small spans are counted on the calling thread.
inline byte_counts count_bytes_parallel(std::span<const std::uint8_t> bytes, int threads = 0) {
    assert(threads >= 0 && "a negative thread count");
    byte_counts counts{};
    [[maybe_unused]] const int status = ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), threads, counts.data());
    assert(status == 0 && "a span with null data and a non-zero size, or a negative thread count");
    return counts;
}

// The kernel the calls use on this CPU (see ostrivane_kernel_name).
inline std::string_view kernel_name() { return ostrivane_kernel_name(); }

// The same for bytes as std::byte.
inline std::span<const std::uint8_t> as_octets(std::span<const std::byte> bytes) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}
inline byte_counts count_bytes(std::span<const std::byte> bytes) { return count_bytes(as_octets(bytes)); }
inline void add_bytes(std::span<const std::byte> bytes, byte_counts& counts) { add_bytes(as_octets(bytes), counts); }
inline byte_counts count_bytes_parallel(std::span<const std::byte> bytes, int threads = 0) {
    return count_bytes_parallel(as_octets(bytes), threads);
}

}  // namespace ostrivane

#endif
