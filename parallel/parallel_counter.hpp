#pragma once
// One contiguous chunk per OpenMP thread, each counted by a single-thread method
// into a private table, summed after the join.

#include <omp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string_view>

#include "utility/aligned_buffer.hpp"
#include "library/byte_histogram.hpp"
#include "counters/counting_method.hpp"
#include "parallel/team_size.hpp"

namespace ostrivane {

// A thread's table followed by 32 counters nobody touches, so that the tables
// of neighbouring threads lie 128 bytes apart and never share a cache line.
struct thread_slot {
    byte_histogram table;
    std::array<std::int32_t, 32> spare;
};
static_assert(sizeof(thread_slot) == 288 * sizeof(std::int32_t));

inline constexpr std::size_t slot_alignment = 64;

// Bounds of chunk t of n bytes cut into `parts`: contiguous, disjoint, lengths
// differing by at most one, the last ending at n.
constexpr std::int64_t chunk_begin(std::int64_t t, std::int64_t n, std::int64_t parts) noexcept {
    return (t * n) / parts;
}

// Overwrites the histogram with the counts of [begin, end).
template <counting_method Inner>
struct parallel_counter {
    // A yardstick stays unchecked when it runs on every thread.
    static constexpr bool verified = result_is_checked<Inner>;
    static constexpr bool all_threads = true;
    static constexpr bool overwrites = true;

    // "parallel/" and the inner method's label, joined at compile time.
    static constexpr std::string_view label() noexcept { return {label_text.data(), label_text.size()}; }

    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) const {
        const int max_threads = omp_get_max_threads();
        aligned_buffer<slot_alignment> storage(static_cast<std::uint64_t>(max_threads) * sizeof(thread_slot));
        thread_slot* const slots = reinterpret_cast<thread_slot*>(storage.data());
        const std::int64_t n = end - begin;

        // The runtime may run the region with fewer threads than max_threads
        // (dynamic teams, a thread limit, a nested region): the range is cut by
        // the team that really runs, and only its slots are merged. A region
        // without a num_threads clause never gets more than max_threads.
        int team = 1;
#pragma omp parallel default(none) shared(slots, team, begin, n)
        {
            const int t = omp_get_thread_num();
            const int threads = omp_get_num_threads();
            if (t == 0) team = threads;
            byte_histogram& table = slots[t].table;
            table = byte_histogram{};
            const std::uint8_t* const lo = begin + chunk_begin(t, n, threads);
            const std::uint8_t* const hi = begin + chunk_begin(t + 1, n, threads);
            Inner{}.count(lo, hi, table);
        }

        histogram = slots[0].table;
        for (int t = 1; t < team; ++t)
            for (std::size_t b = 0; b < bin_count; ++b) histogram[b] += slots[t].table[b];
        note_count_team(team);
    }

private:
    static constexpr std::string_view label_prefix = "parallel/";
    static constexpr std::array<char, label_prefix.size() + Inner::label().size()> label_text = [] {
        std::array<char, label_prefix.size() + Inner::label().size()> text{};
        const auto after = std::copy(label_prefix.begin(), label_prefix.end(), text.begin());
        std::copy(Inner::label().begin(), Inner::label().end(), after);
        return text;
    }();
};

}  // namespace ostrivane
