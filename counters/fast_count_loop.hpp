#pragma once
// The loop shared by the "fast" kernels; only their translation units include
// it, each after switching on its instruction set, and each instantiates it
// with a step type of its own (a type local to that unit).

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

// A kernel whose steps can pack bytes looks, every candidate_period chunks of
// plain steps, whether the most frequent value of table 0 so far took at least
// 1/dominant_inverse of them. If so, the chunks that follow are packed without
// that value, whose bytes are counted by a compare and a popcount instead of
// one store each, until a chunk has less than that share of it.
// A chunk is 4 KiB: its packed copy stays in L1 beside the tables, and it is
// long enough that the per-chunk test of the share costs little.
inline constexpr std::size_t chunk_bytes = 4096;
// A quarter: packing costs a compare, a shuffle and a table load per 8 bytes,
// which the stores it saves repay only when many bytes are left out.
inline constexpr std::uint32_t dominant_inverse = 4;
// 16 chunks (64 KiB) between looks: a look scans the 256 counters of table 0
// and sums eight tables, well under 1% of the plain steps it follows.
inline constexpr std::size_t candidate_period = 16;

inline __attribute__((always_inline)) void count_word(count_tables& tables, std::uint64_t w) noexcept {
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

// Step::same(p) says whether the step_bytes bytes at p all equal p[0] (a run,
// counted at once). The words are loaded one by one, straight into registers.
template <class Step>
inline __attribute__((always_inline)) void count_steps(const std::uint8_t* p, const std::uint8_t* stop,
                                                       count_tables& tables) noexcept {
    for (; p != stop; p += step_bytes) {
        if (Step::same(p)) {
            tables[0][*p] += static_cast<std::uint32_t>(step_bytes);
            continue;
        }
        for (std::size_t k = 0; k < step_bytes; k += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + k, sizeof w);
            count_word(tables, w);
        }
    }
}

// Step::pack(p, value, out) writes the bytes of the chunk at p that differ from
// `value` to out, in order, and returns how many; it may write up to 8 bytes
// past them.
template <class Step>
inline __attribute__((always_inline)) void count_chunks(const std::uint8_t*& p, const std::uint8_t* end,
                                                        count_tables& tables, byte_histogram& histogram) noexcept {
    alignas(64) std::uint8_t packed[chunk_bytes + 8];
    std::uint8_t candidate = 0;
    std::uint64_t candidate_count = 0;  // bytes of the candidate left out of the tables
    auto in_tables = [&] {
        std::uint32_t n = 0;
        for (std::size_t t = 0; t < table_count; ++t) n += tables[t][candidate];
        return n;
    };
    for (;;) {
        histogram[candidate] += static_cast<std::int32_t>(candidate_count);
        candidate_count = 0;
        // Plain steps over candidate_period chunks, then a look at the candidate's share.
        if (static_cast<std::size_t>(end - p) < candidate_period * chunk_bytes) return;
        for (std::size_t b = 0; b < bin_count; ++b)
            if (tables[0][b] > tables[0][candidate]) candidate = static_cast<std::uint8_t>(b);
        const std::uint32_t before = in_tables();
        count_steps<Step>(p, p + candidate_period * chunk_bytes, tables);
        p += candidate_period * chunk_bytes;
        if ((in_tables() - before) * dominant_inverse < candidate_period * chunk_bytes) continue;
        // Packed chunks while the candidate keeps its share.
        while (static_cast<std::size_t>(end - p) >= chunk_bytes) {
            const std::size_t kept = Step::pack(p, candidate, packed);
            p += chunk_bytes;
            const std::uint8_t* q = packed;
            for (; packed + kept - q >= 8; q += 8) {
                std::uint64_t w;
                std::memcpy(&w, q, sizeof w);
                count_word(tables, w);
            }
            for (; q != packed + kept; ++q) ++tables[0][*q];
            candidate_count += chunk_bytes - kept;
            if ((chunk_bytes - kept) * dominant_inverse < chunk_bytes) break;
        }
    }
}

template <class Step>
inline __attribute__((always_inline)) void count_loop(const std::uint8_t* begin, const std::uint8_t* end,
                                                      byte_histogram& histogram) noexcept {
    alignas(64) count_tables tables;
    std::memset(tables, 0, sizeof tables);
    const std::uint8_t* p = begin;
    if constexpr (Step::packs) count_chunks<Step>(p, end, tables, histogram);
    const std::uint8_t* const steps_end = p + static_cast<std::size_t>(end - p) / step_bytes * step_bytes;
    count_steps<Step>(p, steps_end, tables);
    for (p = steps_end; p != end; ++p) ++histogram[*p];
    for (std::size_t b = 0; b < bin_count; ++b) {
        std::uint32_t sum = 0;
        for (std::size_t t = 0; t < table_count; ++t) sum += tables[t][b];
        histogram[b] += static_cast<std::int32_t>(sum);
    }
}

}  // namespace ostrivane::fast_detail
