#pragma once
// Pair counting, for the eight-table kernel on large buffers: the two bytes
// of a 16-bit field index one of 65536 counters (a byte pair), so that one
// store counts two bytes; at the end each pair's count goes to both of its
// bytes. Included after fast_count_loop.hpp by a kernel's unit, which
// instantiates it with its step type (run check and packing).
//
// Why: a core that commits one store a cycle (Zen 2 and 3; stores to two
// different 32-byte blocks do not pair) holds every loop that stores once
// per byte at a cycle per byte, whatever else it does. Pairs halve the
// stores of the bytes they take. Their table (256 KiB) lives in L2, not L1,
// so on data whose pairs are spread (random bytes, compressed files) most of
// their increments miss L1; there half the bytes of each word go to pairs
// and half to byte tables in L1 (0.75 stores a byte), and where a few byte
// values make up most of the data (text, code), whose pairs the L1 keeps,
// three quarters (0.625). The fold costs about 20k cycles (Zen 3), which
// buffers below pair_smallest (fast_counter.hpp) do not repay.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "library/byte_histogram.hpp"
#include "library/fast_kernels.hpp"
#include "library/kernel_scratch.hpp"

namespace ostrivane::fast_detail {

inline constexpr std::size_t pair_bins = bin_count * bin_count;
using pair_table = std::uint32_t[pair_bins];

// A kernel's call counts fewer than fast_exact_bytes: a pair counter then
// holds at most half of them, every byte counter and every sum at most all,
// so none of the kernel's 32-bit counters wraps before the histogram's own
// signed ones would.
static_assert(fast_exact_bytes / 2 <= std::uint64_t{UINT32_MAX} && fast_exact_bytes <= std::uint64_t{UINT32_MAX} + 1);

// Where the three-slot layout pays: the data's effective alphabet (1 over
// the chance that two of its bytes are equal) is at most this many values.
// Random and compressed bytes have 256, text about 20, code 10 to 40.
inline constexpr double concentrated_alphabet = 64;

// The byte table sampled for the share of a value and for the alphabet:
// every layout keeps the top byte of a word out of the pairs.
inline constexpr std::size_t sample_table = 7;

// A thread's pair_scratch_memory(), which starts all zero: the pairs as
// count_with_pairs leaves them, and busy false.
struct pair_scratch {
    alignas(64) pair_table pairs;
    alignas(64) count_tables<table_count> singles;
    alignas(64) std::uint32_t columns[bin_count];
    // A packed chunk and the 8 bytes a pack may write past it.
    alignas(64) std::uint8_t packed[chunk_bytes + 8];
    // A count is in progress on the owning thread.
    bool busy;
};
static_assert(sizeof(pair_scratch) <= pair_scratch_bytes && alignof(pair_scratch) <= kernel_scratch_alignment);

// One 64-bit word; Slots 2: bytes 0-1 and 4-5 as pairs, 2, 3, 6 and 7 in
// their byte tables; Slots 3: bytes 2-3 as a pair too.
template <unsigned Slots>
inline __attribute__((always_inline)) void count_pair_word(pair_scratch& s, std::uint64_t w) noexcept {
    static_assert(Slots == 2 || Slots == 3);
    const std::uint32_t lo = static_cast<std::uint32_t>(w), hi = static_cast<std::uint32_t>(w >> 32);
    ++s.pairs[lo & 0xffff];
    if constexpr (Slots == 3) {
        ++s.pairs[lo >> 16];
    } else {
        ++s.singles[2][(lo >> 16) & 0xff];
        ++s.singles[3][lo >> 24];
    }
    ++s.pairs[hi & 0xffff];
    ++s.singles[6][(hi >> 16) & 0xff];
    ++s.singles[sample_table][hi >> 24];
}

template <unsigned Slots>
inline __attribute__((always_inline)) void count_pair_words(const std::uint8_t* p, const std::uint8_t* stop,
                                                            pair_scratch& s) noexcept {
#pragma GCC unroll 4
    for (; p != stop; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        count_pair_word<Slots>(s, w);
    }
}

// The shared loop's run check (count_checked_steps, count_steps), counting
// words in pairs. A run goes to byte table 0, which the pairs leave free.
template <class Step, unsigned Slots>
inline __attribute__((always_inline)) bool count_checked_pair_steps(const std::uint8_t* p, const std::uint8_t* stop,
                                                                    pair_scratch& s) noexcept {
    bool runs = false;
    for (; p != stop; p += step_bytes) {
        if (Step::same(p)) {
            s.singles[0][*p] += static_cast<std::uint32_t>(step_bytes);
            runs = true;
            continue;
        }
        count_pair_words<Slots>(p, p + step_bytes, s);
    }
    return runs;
}

template <class Step, unsigned Slots>
__attribute__((noinline)) void count_pair_steps(const std::uint8_t* p, const std::uint8_t* stop, pair_scratch& s,
                                                bool& checking) noexcept {
    for (; static_cast<std::size_t>(stop - p) >= probe_bytes; p += probe_bytes) {
        if (checking) {
            checking = count_checked_pair_steps<Step, Slots>(p, p + probe_bytes, s);
        } else if (Step::same(p)) {
            s.singles[0][*p] += static_cast<std::uint32_t>(step_bytes);
            count_checked_pair_steps<Step, Slots>(p + step_bytes, p + probe_bytes, s);
            checking = true;
        } else {
            count_pair_words<Slots>(p, p + probe_bytes, s);
        }
    }
    count_checked_pair_steps<Step, Slots>(p, stop, s);
}

// The shared loop's packed chunks (count_packed), counted in pairs.
template <class Step, unsigned Slots>
__attribute__((noinline)) std::uint64_t count_packed_pairs(const std::uint8_t*& p, const std::uint8_t* end,
                                                           std::uint8_t value, pair_scratch& s) noexcept {
    std::uint64_t left_out = 0;
    while (static_cast<std::size_t>(end - p) >= chunk_bytes) {
        const std::size_t kept = Step::pack(p, value, s.packed);
        p += chunk_bytes;
        const std::uint8_t* const words_end = s.packed + kept / 8 * 8;
        count_pair_words<Slots>(s.packed, words_end, s);
        for (const std::uint8_t* q = words_end; q != s.packed + kept; ++q) ++s.singles[0][*q];
        left_out += chunk_bytes - kept;
        if ((chunk_bytes - kept) * dominant_inverse < chunk_bytes) break;
    }
    return left_out;
}

// Whether the sampled bytes so far have an effective alphabet of at most
// concentrated_alphabet values.
inline bool concentrated(const std::uint32_t* sample) noexcept {
    double total = 0, squares = 0;
    for (std::size_t b = 0; b < bin_count; ++b) {
        const double n = sample[b];
        total += n;
        squares += n * n;
    }
    return total * total <= concentrated_alphabet * squares && squares > 0;
}

// The pairs' counts and the byte tables' into the histogram, leaving the
// pairs all zero for the next count. A pair's low byte is the earlier one:
// entry lo + 256 hi goes to bin lo (a column sum over the rows) and to bin
// hi (its row's sum).
inline void fold_pairs(pair_scratch& s, byte_histogram& histogram) noexcept {
    std::memset(s.columns, 0, sizeof s.columns);
    for (std::size_t hi = 0; hi < bin_count; ++hi) {
        std::uint32_t* const row = s.pairs + hi * bin_count;
        std::uint32_t sum = 0;
        for (std::size_t lo = 0; lo < bin_count; ++lo) {
            s.columns[lo] += row[lo];
            sum += row[lo];
        }
        std::memset(row, 0, bin_count * sizeof *row);
        histogram[hi] += static_cast<std::int32_t>(sum);
    }
    for (std::size_t b = 0; b < bin_count; ++b) {
        std::uint32_t sum = s.columns[b];
        for (std::size_t t = 0; t < table_count; ++t) sum += s.singles[t][b];
        histogram[b] += static_cast<std::int32_t>(sum);
    }
}

// Counts [begin, end) into the histogram with the pairs of `s`, which are
// all zero and are left so. Periods as in the shared loop: after each, a
// value that took its share of the sample is packed out, and the layout
// for the next is chosen from the alphabet seen so far.
template <class Step>
void count_with_pairs(const std::uint8_t* begin, const std::uint8_t* end, pair_scratch& s,
                      byte_histogram& histogram) noexcept {
    std::memset(s.singles, 0, sizeof s.singles);
    const std::uint32_t* const sample = s.singles[sample_table];
    // A word's top byte is one of 8 in the sample.
    constexpr std::uint64_t sampled_inverse = 8;
    constexpr std::size_t period_bytes = candidate_period * chunk_bytes;
    const std::uint8_t* p = begin;
    bool checking = true, three_slots = false;
    while (static_cast<std::size_t>(end - p) >= period_bytes) {
        const std::uint8_t candidate = most_frequent_of(sample);
        const std::uint32_t before = sample[candidate];
        if (three_slots) {
            count_pair_steps<Step, 3>(p, p + period_bytes, s, checking);
        } else {
            count_pair_steps<Step, 2>(p, p + period_bytes, s, checking);
        }
        p += period_bytes;
        three_slots = concentrated(sample);
        if ((sample[candidate] - before) * sampled_inverse * dominant_inverse >= period_bytes) {
            const std::uint64_t left_out = three_slots ? count_packed_pairs<Step, 3>(p, end, candidate, s)
                                                       : count_packed_pairs<Step, 2>(p, end, candidate, s);
            histogram[candidate] += static_cast<std::int32_t>(left_out);
        }
    }
    const std::uint8_t* const steps_end = p + static_cast<std::size_t>(end - p) / step_bytes * step_bytes;
    if (three_slots) {
        count_pair_steps<Step, 3>(p, steps_end, s, checking);
    } else {
        count_pair_steps<Step, 2>(p, steps_end, s, checking);
    }
    for (p = steps_end; p != end; ++p) ++histogram[*p];
    fold_pairs(s, histogram);
}

}  // namespace ostrivane::fast_detail
