#pragma once
// A warm-up and twelve timed rounds of one method at one size.

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "counters/counting_method.hpp"
#include "data/data.hpp"
#include "measure/clock.hpp"
#include "measure/round_length.hpp"
#include "measure/timed_count.hpp"
#include "instruments/cycle_counters.hpp"
#include "utility/function_ref.hpp"
#include "platform/interrupt.hpp"
#include "parallel/team_size.hpp"

namespace ostrivane {

inline constexpr int rounds = 12;
// The warm-up and the timed rounds each count a buffer of their own.
inline constexpr int buffers_per_series = rounds + 1;
// The summary drops the fastest and the slowest round.
inline constexpr int kept_rounds = rounds - 2;

using round_times = std::array<double, rounds>;

// What one timed round gave.
struct round_result {
    int round = 0;             // 0 to rounds - 1
    double seconds = 0.0;      // the timed interval, per count
    int iterations = 1;        // the counts of the buffer it timed (measure/timed_count.hpp)
    bool verified = true;      // whether the count matched the recount (true when unchecked)
    bool checked = true;       // whether it was checked at all
    int threads = 1;           // the threads that counted
    double cpu_seconds = 0.0;  // the process's CPU time, all threads, over the count
    int process = 0;           // under "/repeat:", the process (1 to N) it ran in; 0 in a run of one
    // Cycles per byte: counted by the core where the kernel lets us (with the
    // instructions beside them), else estimated from the row's clock as
    // seconds x clock / bytes; 0 where neither is known.
    double cycles_per_byte = 0.0;
    double instructions_per_byte = 0.0;  // counted only; 0 otherwise
    double clock_ghz = 0.0;              // the calling thread's core clock around the row's rounds; 0: not measured
    // The row's share of the core (measure/core_share.hpp), in vector
    // operations and scalar adds per cycle, on every round; 0: not measured.
    double core_share = 0.0;
    double scalar_share = 0.0;
    bool shared_core = false;  // whether that share marked the row as counted on a shared core
};

// The ten middle times, fastest first: the fastest and the slowest round dropped.
using middle_times = std::array<double, kept_rounds>;
middle_times middle_of(round_times times);

// Mean of the ten middle times, summed from the second fastest up.
double trimmed_mean(round_times times);

// What is told of each round, once it is over and outside its timed interval.
using round_listener = function_ref<void(const round_result&)>;

// The warm-up of M: a count of a fresh buffer (drawing one seed), never
// reported. Told as under way, with its length as the last round's, so that a
// request to stop during a long one says how long it still takes. Returns the
// counts each of the row's timed rounds times, chosen on its buffer.
template <counting_method M, tick_clock Clock = steady_ticks, data_source Source>
int warm_up_round(seed_engine_type& seed_engine, seed_distribution_type& seed_distribution, std::uint64_t size,
                  const Source& source) {
    using wall_clock = std::chrono::steady_clock;
    const round_under_way under_way(expected_round<M>(size));
    const wall_clock::time_point began = wall_clock::now();
    double scratch = 0.0;
    const test_buffer warm_up = make_test_buffer(seed_engine, seed_distribution, size, source, fill_threads_for<M>, 0);
    (void)timed_count<M, Clock>(scratch, warm_up);
    const std::int64_t warm_up_ticks = std::llround(scratch * ticks_per_second);
    // After a request to stop no round follows: nothing to choose a batch for.
    const int counts = interrupt_signal() != 0 ? 1 : counts_per_round<M, Clock>(warm_up, warm_up_ticks);
    note_round<M>(size, wall_clock::now() - began);
    return counts;
}

// Timed round `round` (0 to rounds - 1) of M over a fresh buffer (drawing one
// seed), `counts` counts of it, its buffer released on return. With
// `counters`, the cycles and instructions they count over the count give its
// cycles per byte.
template <counting_method M, tick_clock Clock = steady_ticks, data_source Source>
round_result timed_round(seed_engine_type& seed_engine, seed_distribution_type& seed_distribution, std::uint64_t size,
                         const Source& source, int round, const cycle_counters* counters = nullptr, int counts = 1) {
    using wall_clock = std::chrono::steady_clock;
    double slot = 0.0;
    round_result result{.round = round, .iterations = counts, .checked = result_is_checked<M>};
    {
        const round_under_way under_way(expected_round<M>(size));
        const wall_clock::time_point began = wall_clock::now();
        const test_buffer buffer =
            make_test_buffer(seed_engine, seed_distribution, size, source, fill_threads_for<M>, round + 1);
        counted_events counted;
        result.verified = timed_count<M, Clock>(slot, buffer, &result.cpu_seconds, counters, &counted, counts);
        if (counters != nullptr && size > 0) {
            result.cycles_per_byte = static_cast<double>(counted.cycles) / static_cast<double>(size);
            result.instructions_per_byte = static_cast<double>(counted.instructions) / static_cast<double>(size);
        }
        note_round<M>(size, wall_clock::now() - began);
    }
    result.seconds = slot;
    result.threads = counts_on_all_threads<M> ? last_count_team() : 1;
    return result;
}

// Runs the warm-up and the twelve timed rounds of M over freshly made buffers
// of `size` bytes from `source`, drawing 13 seeds. After each timed round, once
// its buffer is released, calls after_round(result) with its round_result
// (threads: 1 for a method on the calling thread). The warm-up is never reported. Returns the round times in the
// order run. After a request to stop (platform/interrupt.hpp) it counts no
// more: the rounds not run are never reported, and their times are 0.
template <counting_method M, tick_clock Clock = steady_ticks, data_source Source>
round_times run_rounds(seed_engine_type& seed_engine, seed_distribution_type& seed_distribution, std::uint64_t size,
                       const Source& source, round_listener after_round, const cycle_counters* counters = nullptr) {
    round_times times{};
    // A request to stop ends the series before its next count.
    if (interrupt_signal() != 0) return times;
    const int counts = warm_up_round<M, Clock>(seed_engine, seed_distribution, size, source);
    for (int round = 0; round < rounds && interrupt_signal() == 0; ++round) {
        const round_result result =
            timed_round<M, Clock>(seed_engine, seed_distribution, size, source, round, counters, counts);
        times[static_cast<std::size_t>(round)] = result.seconds;
        after_round(result);
    }
    return times;
}

}  // namespace ostrivane
