#pragma once
// A warm-up and twelve timed rounds of one method at one size, and their summary.

#include <array>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <random>

#include "counters/counting_method.hpp"
#include "measure/clock.hpp"
#include "measure/test_buffer.hpp"
#include "measure/timed_count.hpp"

namespace ostrivane {

inline constexpr int rounds = 12;
// The summary drops the fastest and the slowest round.
inline constexpr int kept_rounds = rounds - 2;

using round_times = std::array<double, rounds>;

// Mean of the ten middle times, summed from the second fastest up.
double trimmed_mean(round_times times);

// Writes the mean, or with full_listing a newline, the ten middle times joined
// by ", " and endl.
void write_summary(std::ostream& out, round_times times, bool full_listing);

inline constexpr const char* failed_marker = "failed ";

// Runs the warm-up and the twelve timed rounds of M over freshly made buffers
// of `size` bytes, drawing 13 seeds. After each timed round, once its buffer is
// released, calls after_round(round, seconds, verified) with round 0 to 11.
// The warm-up is never reported. Returns the round times in the order run.
template <counting_method M, tick_clock Clock = steady_ticks, class AfterRound>
round_times run_rounds(std::mt19937& seed_engine, std::uniform_int_distribution<std::uint32_t>& seed_distribution,
                       std::uint64_t size, data_shape shape, AfterRound&& after_round) {
    // Filling on the worker threads left the single-thread methods' times as
    // they were, but slowed the methods that count on every thread, so those
    // get buffers filled on the calling thread.
    constexpr fill_threads fill = counts_on_all_threads<M> ? fill_threads::calling : fill_threads::workers_for_large;
    {
        double scratch = 0.0;
        const test_buffer warm_up = make_test_buffer(seed_engine, seed_distribution, size, shape, fill);
        (void)timed_count<M, Clock>(scratch, warm_up);
    }
    round_times times{};
    for (int round = 0; round < rounds; ++round) {
        double& slot = times[static_cast<std::size_t>(round)];
        slot = 0.0;
        bool ok;
        {
            const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, size, shape, fill);
            ok = timed_count<M, Clock>(slot, buffer);
        }
        after_round(round, slot, ok);
    }
    return times;
}

// One series of M in the text report: a "failed " marker at once for every
// round whose check fails, then the summary.
template <counting_method M, tick_clock Clock = steady_ticks>
void run_series(std::mt19937& seed_engine, std::uniform_int_distribution<std::uint32_t>& seed_distribution,
                std::uint64_t size, bool full_listing, std::ostream& out = std::cout,
                data_shape shape = data_shape::uniform) {
    const round_times times = run_rounds<M, Clock>(seed_engine, seed_distribution, size, shape,
                                                   [&out](int, double, bool ok) {
                                                       if (!ok) out << failed_marker;
                                                   });
    write_summary(out, times, full_listing);
}

}  // namespace ostrivane
