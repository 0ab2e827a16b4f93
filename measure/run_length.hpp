#pragma once
// About how long a run takes, before its first count: one short round of
// each method, scaled to the run's buffers.

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>

#include "counters/counting_method.hpp"
#include "data/data.hpp"
#include "measure/round_length.hpp"
#include "measure/series.hpp"
#include "measure/timed_count.hpp"
#include "platform/interrupt.hpp"

namespace ostrivane {

// One round of M over `size` bytes from `source` for its length alone, noted
// as above and returned: its buffer from a seed engine of its own, so that
// the run's buffers stay what they are, and as long as making it, the timed
// count and the recount took. The wait for the other threads to block before
// a single-thread count (up to 200 ms) is left out: it does not grow with the
// size, and over a small buffer it would pass for a slow method.
template <counting_method M, data_source Source>
std::chrono::duration<double> probe_round(std::uint64_t size, const Source& source) {
    using wall_clock = std::chrono::steady_clock;
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    const wall_clock::time_point began = wall_clock::now();
    const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, size, source, fill_threads_for<M>, 0);
    const wall_clock::time_point made = wall_clock::now();
    double count = 0.0;
    (void)timed_count<M>(count, buffer);
    const wall_clock::time_point check_began = wall_clock::now();
    (void)recount(buffer);
    const std::chrono::duration<double> round =
        (made - began) + std::chrono::duration<double>(count) + (wall_clock::now() - check_began);
    note_round<M>(size, round);
    return round;
}

// The probe's buffer: large enough that its per-byte time holds for the
// large sizes, small enough that it costs a second at most, the slowest
// shared-counter row taking about 17 ns a byte on a full team.
inline constexpr std::uint64_t probe_size = std::uint64_t{16} << 20;
// And no smaller than this where the run has such sizes: below it a round's
// fixed costs (a team's wake-up, tens of ms on a busy machine) outweigh its
// bytes, and scaled by the bytes a 1-byte probe of /atomic put a run of KiB
// at thousands of hours.
inline constexpr std::uint64_t least_probe_size = std::uint64_t{1} << 20;

// About how long the series of `methods` (anything with for_each over
// methods) at each of `sizes` (largest first) take on each of `teams`: one
// probe_round of each method on each team over the smaller of the smallest
// size and probe_size (but at least the smaller of the largest size and
// least_probe_size), scaled to the buffers of the series. With set_teams
// the team is set through the runtime for each, and the runtime's own
// restored after; the teams are probed last to first, so that the first
// team's rounds are the ones noted when the run begins. After a request to
// stop it probes no more, and the sum is short.
template <class Methods, data_source Source>
std::chrono::duration<double> probe_run_length(const Methods& methods, std::span<const std::uint64_t> sizes,
                                               std::span<const int> teams, bool set_teams, const Source& source) {
    if (sizes.empty()) return {};
    std::uint64_t series_bytes = 0;
    for (const std::uint64_t size : sizes) series_bytes += buffers_per_series * size;
    const std::uint64_t probe =
        std::min(std::max(sizes.back(), std::min(sizes.front(), least_probe_size)), probe_size);
    const int own_team = omp_get_max_threads();
    std::chrono::duration<double> total{0};
    for (auto team = teams.rbegin(); team != teams.rend(); ++team) {
        if (set_teams) omp_set_num_threads(*team);
        methods.for_each([&]<counting_method M>() {
            if (interrupt_signal() != 0) return;  // the run stops before its first count anyway
            total += probe_round<M>(probe, source) * (static_cast<double>(series_bytes) / static_cast<double>(probe));
        });
    }
    if (set_teams) omp_set_num_threads(own_team);
    return total;
}

}  // namespace ostrivane
