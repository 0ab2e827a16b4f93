#pragma once
// What a count should give: the plain recount, the test data's definition and
// the histogram a method leaves. Without GoogleTest, so that the fuzz targets
// check against the same definitions as the tests.

#include <cstdint>
#include <random>
#include <vector>

#include "library/byte_histogram.hpp"
#include "counters/counting_method.hpp"

namespace ostrivane {

enum class counting_effect { adds, overwrites };

template <counting_method M>
inline constexpr counting_effect effect_of = overwrites_histogram<M> ? counting_effect::overwrites : counting_effect::adds;

// The definition of the test data: one standard MT19937 call per byte, low 8 bits.
inline std::vector<std::uint8_t> oracle_bytes(std::uint32_t seed, std::uint64_t size) {
    std::mt19937 g(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(g());
    return bytes;
}

inline std::vector<std::uint8_t> bytes_of(const std::uint8_t* data, std::uint64_t size) {
    return size == 0 ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(data, data + size);
}

inline byte_histogram plain_count(const std::uint8_t* begin, const std::uint8_t* end) {
    byte_histogram h{};
    for (const std::uint8_t* p = begin; p != end; ++p) h.counts[*p] += 1;
    return h;
}

// Counts a method should hold after counting into `before`.
inline byte_histogram expected_after(const byte_histogram& before, const byte_histogram& counted, counting_effect e) {
    byte_histogram r = counted;
    if (e == counting_effect::adds)
        for (std::size_t b = 0; b < bin_count; ++b) r[b] += before[b];
    return r;
}

inline byte_histogram prefilled() {
    byte_histogram h{};
    for (std::size_t b = 0; b < bin_count; ++b) h[b] = static_cast<std::int32_t>(3 + 7 * b);
    return h;
}

}  // namespace ostrivane
