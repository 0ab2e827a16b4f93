#pragma once
// The loop shared by the "fast" kernels; only their translation units include
// it, each after switching on its instruction set, and each instantiates it
// with a run check of its own (a type local to that unit).

#include <cstdint>
#include <cstring>

#include "counters/byte_histogram.hpp"

namespace ostrivane::fast_detail {

// Bytes per step: one AVX2 vector, two SSE2 vectors, four 64-bit words.
inline constexpr std::size_t step_bytes = 32;
// Private tables, one per byte position of a 64-bit word, so that a value
// repeated a few bytes apart increments different counters instead of waiting
// on one counter's previous store.
inline constexpr std::size_t table_count = 8;
// 32-bit counters: 16-bit ones would halve the tables' 8 KiB but measured
// slower here (a 16-bit add to memory costs more than a 32-bit one), and the
// tables fit in L1 either way.
// Each table is padded by 64 bytes so that no two tables lie a multiple of
// 4 KiB apart: the CPU predicts store-to-load dependencies from the low 12
// address bits, and the same counter in two such tables would look dependent.
inline constexpr std::size_t table_stride = bin_count + 16;
using count_tables = std::uint32_t[table_count][table_stride];

// Runs::same(p) says whether the step_bytes bytes at p all equal p[0].
template <class Runs>
inline __attribute__((always_inline)) void count_loop(const std::uint8_t* begin, const std::uint8_t* end,
                                                      byte_histogram& histogram) {
    alignas(64) count_tables tables;
    std::memset(tables, 0, sizeof tables);
    const std::uint8_t* p = begin;
    const std::uint8_t* const steps_end = p + static_cast<std::size_t>(end - p) / step_bytes * step_bytes;
    for (; p != steps_end; p += step_bytes) {
        if (Runs::same(p)) {  // a run of one value, counted at once
            tables[0][*p] += static_cast<std::uint32_t>(step_bytes);
            continue;
        }
        for (std::size_t k = 0; k < step_bytes; k += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + k, sizeof w);
            const std::uint32_t lo = static_cast<std::uint32_t>(w), hi = static_cast<std::uint32_t>(w >> 32);
            ++tables[0][lo & 0xff];
            ++tables[1][(lo >> 8) & 0xff];
            ++tables[2][(lo >> 16) & 0xff];
            ++tables[3][lo >> 24];
            ++tables[4][hi & 0xff];
            ++tables[5][(hi >> 8) & 0xff];
            ++tables[6][(hi >> 16) & 0xff];
            ++tables[7][hi >> 24];
        }
    }
    for (; p != end; ++p) ++histogram[*p];
    for (std::size_t b = 0; b < bin_count; ++b) {
        std::uint32_t sum = 0;
        for (std::size_t t = 0; t < table_count; ++t) sum += tables[t][b];
        histogram[b] += static_cast<std::int32_t>(sum);
    }
}

}  // namespace ostrivane::fast_detail
