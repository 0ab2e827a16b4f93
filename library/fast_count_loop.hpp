#pragma once
// The loop shared by the "fast" kernels; only their translation units include
// it, each after switching on its instruction set (and after including
// library/kernel_scratch.hpp, whose call is no kernel's own), and each
// instantiates it with a step type of its own (a type local to that unit).

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "library/byte_histogram.hpp"
#include "library/kernel_scratch.hpp"

namespace ostrivane::fast_detail {

// Bytes per step: one AVX2 vector, two SSE2 vectors, four 64-bit words.
inline constexpr std::size_t step_bytes = 32;
// Private tables, one per byte position of a 64-bit word, so that a value
// repeated a few bytes apart increments different counters instead of waiting
// on one counter's previous store. A step type may ask for four instead
// (Step::tables), one per byte of each 32-bit half: fewer tables to clear and
// sum, and on some CPUs quicker (Zen 5: 7.5% on random bytes with AVX2),
// on others slower (Zen 3); the kernel choice measures which.
inline constexpr std::size_t table_count = 8;
// 32-bit counters: 16-bit ones would halve the tables' 8 KiB but measured
// slower here (a 16-bit add to memory costs more than a 32-bit one), and the
// tables fit in L1 either way.
// Each table is padded by 64 bytes so that no two tables lie a multiple of
// 4 KiB apart: the CPU predicts store-to-load dependencies from the low 12
// address bits, and the same counter in two such tables would look dependent.
inline constexpr std::size_t table_stride = bin_count + 16;
template <std::size_t Tables>
using count_tables = std::uint32_t[Tables][table_stride];

// A step's table count: its `tables` where it names one, else table_count.
template <class Step>
constexpr std::size_t tables_of() {
    if constexpr (requires { Step::tables; }) {
        return Step::tables;
    } else {
        return table_count;
    }
}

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
// 16 chunks (64 KiB) between looks: a look finds the maximum of table 0 and
// sums eight tables, a few hundred cycles against the period's 64 Ki bytes.
inline constexpr std::size_t candidate_period = 16;

// The loop's memory, in the thread's kernel scratch: the tables, then the
// packed copy of a chunk and the 8 bytes a pack may write past it.
template <std::size_t Tables>
struct loop_scratch {
    alignas(kernel_scratch_alignment) count_tables<Tables> tables;
    alignas(kernel_scratch_alignment) std::uint8_t packed[chunk_bytes + 8];
};
static_assert(sizeof(loop_scratch<table_count>) <= kernel_scratch_bytes &&
              alignof(loop_scratch<table_count>) <= kernel_scratch_alignment);

template <std::size_t Tables>
inline __attribute__((always_inline)) void count_word(count_tables<Tables>& tables, std::uint64_t w) noexcept {
    static_assert(Tables == 8 || Tables == 4);
    constexpr std::size_t high = Tables == 8 ? 4 : 0;
    const std::uint32_t lo = static_cast<std::uint32_t>(w), hi = static_cast<std::uint32_t>(w >> 32);
    ++tables[0][lo & 0xff];
    ++tables[1][(lo >> 8) & 0xff];
    ++tables[2][(lo >> 16) & 0xff];
    ++tables[3][lo >> 24];
    ++tables[high + 0][hi & 0xff];
    ++tables[high + 1][(hi >> 8) & 0xff];
    ++tables[high + 2][(hi >> 16) & 0xff];
    ++tables[high + 3][hi >> 24];
}

// Whole words over [p, stop), four to an iteration: a step's worth, which
// measured about 1% quicker on random bytes than one word at a time.
template <std::size_t Tables>
inline __attribute__((always_inline)) void count_words(const std::uint8_t* p, const std::uint8_t* stop,
                                                       count_tables<Tables>& tables) noexcept {
#pragma GCC unroll 4
    for (; p != stop; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        count_word(tables, w);
    }
}

// Runs are checked for in blocks of probe_steps steps. A check costs about 1%
// of a step that turns out not to be a run, so a block is checked step by step
// only while runs keep turning up (the block before had one); otherwise only
// its first step is checked, and the block is counted plainly unless that step
// was a run. A run cluster longer than two blocks is thus always found, and on
// data without runs the check costs 1/probe_steps of what it did.
// 8 steps (256 bytes): the probe's cost falls below the noise of a count,
// while a stretch of runs is still caught within a few hundred bytes.
inline constexpr std::size_t probe_steps = 8;
inline constexpr std::size_t probe_bytes = probe_steps * step_bytes;

// Step::same(p) says whether the step_bytes bytes at p all equal p[0] (a run,
// counted at once). Returns whether any step was a run.
template <class Step>
inline __attribute__((always_inline)) bool count_checked_steps(const std::uint8_t* p, const std::uint8_t* stop,
                                                               count_tables<tables_of<Step>()>& tables) noexcept {
    bool runs = false;
    for (; p != stop; p += step_bytes) {
        if (Step::same(p)) {
            tables[0][*p] += static_cast<std::uint32_t>(step_bytes);
            runs = true;
            continue;
        }
        count_words(p, p + step_bytes, tables);
    }
    return runs;
}

// Whole steps over [p, stop); `checking` carries whether the last block had
// runs from one call to the next.
template <class Step>
inline __attribute__((always_inline)) void count_steps(const std::uint8_t* p, const std::uint8_t* stop,
                                                       count_tables<tables_of<Step>()>& tables, bool& checking) noexcept {
    for (; static_cast<std::size_t>(stop - p) >= probe_bytes; p += probe_bytes) {
        if (checking) {
            checking = count_checked_steps<Step>(p, p + probe_bytes, tables);
        } else if (Step::same(p)) {
            tables[0][*p] += static_cast<std::uint32_t>(step_bytes);
            count_checked_steps<Step>(p + step_bytes, p + probe_bytes, tables);
            checking = true;
        } else {
            count_words(p, p + probe_bytes, tables);
        }
    }
    count_checked_steps<Step>(p, stop, tables);
}

// The count of bin b, summed over the tables.
template <std::size_t Tables>
inline std::uint32_t in_tables(const count_tables<Tables>& tables, std::uint8_t b) noexcept {
    std::uint32_t n = 0;
    for (std::size_t t = 0; t < Tables; ++t) n += tables[t][b];
    return n;
}

// The first most frequent value of one byte table. A max the compiler
// vectorizes, then its bin: a branch per bin, mispredicted at each new
// maximum, cost 1% of a count of uniform data.
inline std::uint8_t most_frequent_of(const std::uint32_t* table) noexcept {
    std::uint32_t most = 0;
    for (std::size_t b = 0; b < bin_count; ++b) most = std::max(most, table[b]);
    std::uint8_t b = 0;
    while (table[b] != most) ++b;
    return b;
}

// Table 0's, the one the shared loop samples.
template <std::size_t Tables>
inline std::uint8_t most_frequent(const count_tables<Tables>& tables) noexcept {
    return most_frequent_of(tables[0]);
}

// Packed chunks from p while `value` keeps its share; returns how many bytes
// of it were left out of the tables. Step::pack(p, value, out) writes the
// bytes of the chunk at p that differ from `value` to out, in order, and
// returns how many; it may write up to 8 bytes past them, which `packed`
// has room for. Out of line, so that the plain steps keep their registers off
// the path of data that never packs (1-3% there when inline).
template <class Step>
__attribute__((noinline)) std::uint64_t count_packed(const std::uint8_t*& p, const std::uint8_t* end,
                                                     std::uint8_t value, count_tables<tables_of<Step>()>& tables,
                                                     std::uint8_t* packed) noexcept {
    std::uint64_t left_out = 0;
    while (static_cast<std::size_t>(end - p) >= chunk_bytes) {
        const std::size_t kept = Step::pack(p, value, packed);
        p += chunk_bytes;
        const std::uint8_t* const words_end = packed + kept / 8 * 8;
        count_words(packed, words_end, tables);
        for (const std::uint8_t* q = words_end; q != packed + kept; ++q) ++tables[0][*q];
        left_out += chunk_bytes - kept;
        if ((chunk_bytes - kept) * dominant_inverse < chunk_bytes) break;
    }
    return left_out;
}

template <class Step>
inline __attribute__((always_inline)) void count_loop(const std::uint8_t* begin, const std::uint8_t* end,
                                                      byte_histogram& histogram) noexcept {
    constexpr std::size_t tables_used = tables_of<Step>();
    void* const memory = kernel_scratch();
    if (memory == nullptr) [[unlikely]] {
        for (const std::uint8_t* p = begin; p != end; ++p) ++histogram[*p];
        return;
    }
    loop_scratch<tables_used>& scratch = *static_cast<loop_scratch<tables_used>*>(memory);
    // Restricted: the histogram, of the same type of counter, is never in the
    // scratch, and the compiler may vectorize the sums into it.
    count_tables<tables_used>& __restrict tables = scratch.tables;
    std::memset(tables, 0, sizeof tables);
    const std::uint8_t* p = begin;
    bool checking = true;
    constexpr std::size_t period_bytes = candidate_period * chunk_bytes;
    // Plain steps period by period; a kernel that packs looks after each
    // whether the candidate took its share of the period, and if so packs.
    while (static_cast<std::size_t>(end - p) >= period_bytes) {
        std::uint8_t candidate = 0;
        std::uint32_t before = 0;
        if constexpr (Step::packs) {
            candidate = most_frequent(tables);
            before = in_tables(tables, candidate);
        }
        count_steps<Step>(p, p + period_bytes, tables, checking);
        p += period_bytes;
        if constexpr (Step::packs)
            if ((in_tables(tables, candidate) - before) * dominant_inverse >= period_bytes)
                histogram[candidate] += static_cast<std::int32_t>(count_packed<Step>(p, end, candidate, tables, scratch.packed));
    }
    const std::uint8_t* const steps_end = p + static_cast<std::size_t>(end - p) / step_bytes * step_bytes;
    count_steps<Step>(p, steps_end, tables, checking);
    for (p = steps_end; p != end; ++p) ++histogram[*p];
    for (std::size_t b = 0; b < bin_count; ++b) {
        std::uint32_t sum = 0;
        for (std::size_t t = 0; t < tables_used; ++t) sum += tables[t][b];
        histogram[b] += static_cast<std::int32_t>(sum);
    }
}

}  // namespace ostrivane::fast_detail
