#pragma once
// The 256 counters that every counting method fills.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ostrivane {

// One counter per byte value.
inline constexpr std::size_t bin_count = 256;

// 256 contiguous signed 32-bit counters; counter b holds how many bytes equal b.
// `byte_histogram h{};` is all zero. Counts stay far below 2^31 for every buffer
// the benchmark makes.
struct byte_histogram {
    std::array<std::int32_t, bin_count> counts;

    constexpr std::int32_t& operator[](std::size_t b) noexcept { return counts[b]; }
    constexpr const std::int32_t& operator[](std::size_t b) const noexcept { return counts[b]; }
    constexpr std::int32_t* data() noexcept { return counts.data(); }
    constexpr const std::int32_t* data() const noexcept { return counts.data(); }

    friend constexpr bool operator==(const byte_histogram&, const byte_histogram&) = default;
};

static_assert(sizeof(byte_histogram) == bin_count * sizeof(std::int32_t));

}  // namespace ostrivane
