// Ostrivane's byte histogram for C++20: the counts of each of the 256 byte
// values of a buffer, with the quickest kernel this CPU runs. The same calls
// as <ostrivane/histogram.h>, thread-safe, counts 64-bit and exact for any
// length (32-bit from count_bytes32, for compressors).
//
//   const ostrivane::byte_counts counts = ostrivane::count_bytes(bytes);
//
// A span with a null data() and a non-zero size(), or a negative thread count,
// throws std::invalid_argument, and 2^32 bytes or more for 32-bit counts
// std::length_error (in every build: the C call's status is
// checked, not asserted).
#ifndef OSTRIVANE_HISTOGRAM_HPP
#define OSTRIVANE_HISTOGRAM_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "ostrivane/histogram.h"

namespace ostrivane {

// counts[b] is the number of bytes equal to b.
using byte_counts = std::array<std::uint64_t, 256>;

namespace detail {
// Throws for a C call's error status.
inline void check_status(int status) {
    switch (status) {
        case 0: return;
        case OSTRIVANE_ERROR_NULL_DATA: throw std::invalid_argument("ostrivane: a span with null data and a non-zero size");
        case OSTRIVANE_ERROR_BAD_THREADS: throw std::invalid_argument("ostrivane: a negative thread count");
        case OSTRIVANE_ERROR_TOO_LARGE: throw std::length_error("ostrivane: 2^32 bytes or more for 32-bit counts");
        case OSTRIVANE_ERROR_SYMBOL_TOO_LARGE: throw std::out_of_range("ostrivane: a byte above the alphabet's symbols");
        case OSTRIVANE_ERROR_BAD_KERNEL:
            throw std::runtime_error("ostrivane: the variable OSTRIVANE_KERNEL names no kernel this CPU runs");
        default: throw std::invalid_argument("ostrivane: a call refused its arguments");
    }
}
}  // namespace detail

// The counts of `bytes`.
inline byte_counts count_bytes(std::span<const std::uint8_t> bytes) {
    byte_counts counts{};
    detail::check_status(ostrivane_add_bytes(bytes.data(), bytes.size(), counts.data()));
    return counts;
}

// Adds the counts of `bytes` to `counts`.
inline void add_bytes(std::span<const std::uint8_t> bytes, byte_counts& counts) {
    detail::check_status(ostrivane_add_bytes(bytes.data(), bytes.size(), counts.data()));
}

// The 32-bit counts of a buffer below 2^32 bytes, as entropy coders take
// them, with its largest byte value and largest count (see
// ostrivane_count_bytes32).
struct byte_counts32 {
    std::array<std::uint32_t, 256> counts;
    unsigned max_symbol;
    std::uint32_t largest_count;
};

// The 32-bit counts of `bytes`; 2^32 bytes or more throw std::length_error.
inline byte_counts32 count_bytes32(std::span<const std::uint8_t> bytes) {
    byte_counts32 result;
    detail::check_status(ostrivane_count_bytes32(bytes.data(), bytes.size(), result.counts.data(), &result.max_symbol,
                                                 &result.largest_count));
    return result;
}

// The largest symbol and count that count_symbols32 found.
struct symbol_summary {
    unsigned max_symbol;
    std::uint32_t largest_count;
};

// The counts of `symbols`, one a byte, into `counts`, one for each symbol of
// the alphabet (at least one; see ostrivane_count_symbols32). A byte of
// counts.size() or more throws std::out_of_range, and leaves `counts`
// unspecified; no counts, std::invalid_argument.
inline symbol_summary count_symbols32(std::span<const std::uint8_t> symbols, std::span<std::uint32_t> counts) {
    if (counts.empty()) throw std::invalid_argument("ostrivane: no counts for an alphabet of no symbols");
    const std::size_t largest_value = std::numeric_limits<unsigned>::max();
    if (counts.size() - 1 > largest_value) throw std::length_error("ostrivane: more counts than an unsigned names");
    symbol_summary summary;
    detail::check_status(ostrivane_count_symbols32(symbols.data(), symbols.size(), counts.data(),
                                                   static_cast<unsigned>(counts.size() - 1), &summary.max_symbol,
                                                   &summary.largest_count));
    return summary;
}

// The counts of `bytes`, split over up to `threads` threads (0: as many as an
// OpenMP parallel region gets); what it costs and when it pays is said at
// ostrivane_count_bytes_parallel.
inline byte_counts count_bytes_parallel(std::span<const std::uint8_t> bytes, int threads = 0) {
    byte_counts counts{};
    detail::check_status(ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), threads, counts.data()));
    return counts;
}

// The kernel the calls use on this CPU (see ostrivane_kernel_name).
inline std::string_view kernel_name() { return ostrivane_kernel_name(); }

// The kernels of this build (see ostrivane_kernel_name_at).
inline std::vector<std::string_view> kernel_names() {
    std::vector<std::string_view> names;
    for (int i = 0; i < ostrivane_kernel_count(); ++i) names.emplace_back(ostrivane_kernel_name_at(i));
    return names;
}

// The same for bytes as std::byte.
inline std::span<const std::uint8_t> as_octets(std::span<const std::byte> bytes) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}
inline byte_counts count_bytes(std::span<const std::byte> bytes) { return count_bytes(as_octets(bytes)); }
inline void add_bytes(std::span<const std::byte> bytes, byte_counts& counts) { add_bytes(as_octets(bytes), counts); }
inline byte_counts32 count_bytes32(std::span<const std::byte> bytes) { return count_bytes32(as_octets(bytes)); }
inline symbol_summary count_symbols32(std::span<const std::byte> symbols, std::span<std::uint32_t> counts) {
    return count_symbols32(as_octets(symbols), counts);
}
inline byte_counts count_bytes_parallel(std::span<const std::byte> bytes, int threads = 0) {
    return count_bytes_parallel(as_octets(bytes), threads);
}

}  // namespace ostrivane

#endif
