#pragma once

#if defined(__aarch64__)
#include <arm_neon.h>
#else
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/byte_histogram.hpp"

namespace ostrivane {

inline constexpr std::size_t vector_block = 16;

// How an aligned walk cuts a range: a scalar head up to the first 16-byte
// boundary strictly after begin (an aligned begin gets a full 16-byte head),
// whole aligned blocks, and a scalar tail of 0 to 15 bytes.
struct block_split {
    std::size_t head;
    std::size_t blocks;  // bytes in whole blocks, a multiple of 16
    std::size_t tail;

    friend constexpr bool operator==(const block_split&, const block_split&) = default;
};

constexpr block_split split_for_blocks(std::uintptr_t begin_address, std::size_t length) noexcept {
    const std::uintptr_t boundary = (begin_address + vector_block) & ~std::uintptr_t{vector_block - 1};
    const std::size_t head = std::min<std::size_t>(boundary - begin_address, length);
    const std::size_t rest = length - head;
    const std::size_t blocks = rest & ~(vector_block - 1);
    return {head, blocks, rest - blocks};
}

// One aligned 16-byte block in a vector register and its eight 16-bit lanes:
// SSE2 on x86-64, NEON on aarch64, both part of the baseline.
namespace sse3_detail {
#if defined(__aarch64__)
using block = uint16x8_t;
inline block load(const std::uint8_t* p) noexcept { return vld1q_u16(reinterpret_cast<const std::uint16_t*>(p)); }
template <int I>
inline int lane(block v) noexcept {
    return vgetq_lane_u16(v, I);
}
#else
using block = __m128i;
inline block load(const std::uint8_t* p) noexcept { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
template <int I>
inline int lane(block v) noexcept {
    return _mm_extract_epi16(v, I);
}
#endif
}  // namespace sse3_detail

// Aligned 16-byte loads; the eight 16-bit lanes of a block are spread over four
// tables, two lanes per table, so neighbouring bytes rarely hit the same counter.
// Needs only SSE2 (NEON on aarch64, under the same label). Adds to the histogram.
struct sse3_counter {
    static constexpr std::string_view label() noexcept { return "sse3"; }

    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const noexcept {
        const block_split s =
            split_for_blocks(reinterpret_cast<std::uintptr_t>(begin), static_cast<std::size_t>(end - begin));
        const std::uint8_t* p = begin;
        for (const std::uint8_t* stop = p + s.head; p != stop; ++p) ++h[*p];
        if (s.blocks > 0) {
            byte_histogram a{}, b{}, c{};
            for (const std::uint8_t* stop = p + s.blocks; p != stop; p += vector_block) {
                using namespace sse3_detail;
                const block v = load(p);
                add_lane(h, lane<0>(v));
                add_lane(a, lane<1>(v));
                add_lane(b, lane<2>(v));
                add_lane(c, lane<3>(v));
                add_lane(h, lane<4>(v));
                add_lane(a, lane<5>(v));
                add_lane(b, lane<6>(v));
                add_lane(c, lane<7>(v));
            }
            for (std::size_t i = 0; i < bin_count; ++i) h[i] += a[i] + b[i] + c[i];
        }
        for (; p != end; ++p) ++h[*p];
    }

private:
    static void add_lane(byte_histogram& t, int lane) noexcept {
        ++t[static_cast<unsigned>(lane) & 0xffu];
        ++t[static_cast<unsigned>(lane) >> 8];
    }
};

}  // namespace ostrivane
