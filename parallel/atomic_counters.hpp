#pragma once
// Methods in which every thread of a parallel loop increments one shared set of
// counters atomically.

#include <omp.h>

#include <atomic>
#include <cstdint>

#include "library/byte_histogram.hpp"
#include "parallel/team_size.hpp"

namespace ostrivane {

// OpenMP atomic updates on the caller's histogram; adds to it.
struct atomic_counter {
    static constexpr std::string_view label() noexcept { return "atomic"; }
    static constexpr bool all_threads = true;

    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) const {
        const std::int64_t n = end - begin;
        std::int32_t* const counts = histogram.data();
        int team = 1;
#pragma omp parallel default(none) shared(begin, n, counts, team)
        {
            if (omp_get_thread_num() == 0) team = omp_get_num_threads();
#pragma omp for schedule(static)
            for (std::int64_t i = 0; i < n; ++i) {
#pragma omp atomic update
                counts[begin[i]] += 1;
            }
        }
        note_count_team(team);
    }
};

// A counter with four spare bytes after it: counters lie 8 bytes apart.
struct cell {
    std::int32_t counter;
    std::int32_t spare;
};
static_assert(sizeof(cell) == 8);

// OpenMP atomic updates on private cells; overwrites the histogram.
struct atomic2_counter {
    static constexpr std::string_view label() noexcept { return "atomic 2"; }
    static constexpr bool all_threads = true;
    static constexpr bool overwrites = true;

    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) const {
        cell cells[bin_count] = {};
        const std::int64_t n = end - begin;
        int team = 1;
#pragma omp parallel default(none) shared(begin, n, cells, team)
        {
            if (omp_get_thread_num() == 0) team = omp_get_num_threads();
#pragma omp for schedule(static)
            for (std::int64_t i = 0; i < n; ++i) {
#pragma omp atomic update
                cells[begin[i]].counter += 1;
            }
        }
        note_count_team(team);
        for (std::size_t b = 0; b < bin_count; ++b) histogram[b] = cells[b].counter;
    }
};

// The histogram's own counters as standard atomics, sequentially consistent
// fetch-and-add (a locked xadd on x86-64); adds to the histogram.
struct std_atomic_counter {
    static constexpr std::string_view label() noexcept { return "std::atomic"; }
    static constexpr bool all_threads = true;

    static_assert(alignof(std::int32_t) >= std::atomic_ref<std::int32_t>::required_alignment,
                  "histogram counters must be usable as std::atomic_ref");

    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) const {
        const std::int64_t n = end - begin;
        int team = 1;
#pragma omp parallel default(none) shared(begin, n, histogram, team)
        {
            if (omp_get_thread_num() == 0) team = omp_get_num_threads();
#pragma omp for schedule(static)
            for (std::int64_t i = 0; i < n; ++i) {
                std::atomic_ref<std::int32_t>(histogram[begin[i]]).fetch_add(1, std::memory_order_seq_cst);
            }
        }
        note_count_team(team);
    }
};

}  // namespace ostrivane
