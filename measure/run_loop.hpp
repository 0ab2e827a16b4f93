#pragma once
// The one loop of a run: every size, every chosen method, every round, kept
// as rows of results and told to a listener as it happens.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "counters/counting_method.hpp"
#include "data/data.hpp"
#include "measure/core_share.hpp"
#include "measure/interleave.hpp"
#include "measure/ranking.hpp"
#include "measure/results.hpp"
#include "measure/run_listener.hpp"
#include "measure/series.hpp"
#include "utility/function_ref.hpp"

namespace ostrivane {

// Buffer sizes of a run, largest first.
struct size_plan {
    std::vector<std::uint64_t> sizes;

    // From largest down to smallest, halving each time.
    size_plan(std::uint64_t largest, std::uint64_t smallest) {
        for (std::uint64_t size = largest; size >= smallest && size > 0; size /= 2) sizes.push_back(size);
    }
    // These sizes, which must come largest first.
    explicit size_plan(std::vector<std::uint64_t> largest_first) : sizes(std::move(largest_first)) {}

    std::uint64_t largest() const noexcept { return sizes.empty() ? 0 : sizes.front(); }
    // One buffer of each size.
    std::uint64_t total() const noexcept {
        std::uint64_t sum = 0;
        for (const std::uint64_t size : sizes) sum += size;
        return sum;
    }

    friend bool operator==(const size_plan&, const size_plan&) = default;
};

// The rounds of one method at one size, whatever the method: runs them,
// telling each to the listener, with the cycle counters of its counting
// threads where the kernel gave them, and returns their times.
using series_runner = function_ref<round_times(round_listener, const cycle_counters*)>;

// The references of a run (reference_shares), from reference_probes probes of
// `team` cores at once, on threads that end before it returns: no OpenMP team
// is started before the first count. Their time is added to `cost`.
share_reference probe_reference(int team, probe_cost& cost);

// Runs one row: appends it to `rows`, its rounds as they are done, tells
// `listener`, and summarizes it. Before and after its rounds it probes the
// cores of its counting threads (all the team's with `all_threads`), which
// give the row its clock, its cycles per byte and its share of the core,
// judged against the one of `reference` for its threads. Returns false when a request to stop cut the
// series short. Compiled once, not for every method.
bool run_row(std::vector<result_row>& rows, run_listener& listener, std::uint64_t size, std::string_view label,
             int team, bool all_threads, const share_reference& reference, series_runner run);

// The seed engine and its distribution, one for each run of the plan, so that
// every run with the same plan counts the same buffers whatever the format.
struct seed_stream {
    seed_engine_type engine;
    seed_distribution_type distribution;  // the full 32-bit range
};

// One method's series cut into its steps, for interleaving: its warm-up, and
// its timed rounds one at a time, over the seeds its series would have had.
struct series_steps {
    std::string_view label;
    bool all_threads = false;
    seed_stream seeds;
    int counts = 1;  // of each timed round, as the warm-up chose
    std::function<int(seed_stream&)> warm_up;
    std::function<round_result(seed_stream&, int round, const cycle_counters*, int counts)> round;
};

// Runs the rows of one size interleaved: the probes, every method's warm-up
// in run order, then round by round every method in the order `orders` gives
// for that round; then appends the rows to `rows` and tells `listener` of each
// in run order, as a run in the default order would. Returns false when a
// request to stop cut it short: the rows before the first one cut short are
// told whole, that one as cut short, and the rest are dropped.
bool run_interleaved(std::vector<result_row>& rows, run_listener& listener, std::uint64_t size, int team,
                     std::vector<series_steps>& series, const std::vector<std::vector<int>>& orders,
                     const share_reference& reference);

// The rows of `rows` from `first` on, for their ranking.
std::vector<const result_row*> rows_from(const std::vector<result_row>& rows, std::size_t first);

// Runs the methods of `methods` (anything with for_each over methods, such as
// a method_selection) at every size of `sizes` over buffers from `source`,
// keeps the rows in `rows` and tells `listener`. Under `info.interleave_seed`
// the rounds of one size's methods run interleaved (measure/interleave.hpp).
// Returns false when a request to stop cut the run short, after the last
// round it finished.
template <tick_clock Clock = steady_ticks, class Methods>
bool run_all(const Methods& methods, const size_plan& sizes, source_ref source, const run_info& info,
             std::vector<result_row>& rows, run_listener& listener) {
    listener.run_start(info);
    seed_stream seeds;
    // The reference is fixed before the first row, so that every row, told
    // to the listener as it ends, is judged against the one the run states.
    probe_cost reference_cost;
    const share_reference reference = probe_reference(info.max_threads, reference_cost);
    std::optional<interleave_engine> shuffle;
    if (info.interleave_seed) shuffle.emplace(*info.interleave_seed);
    bool whole = true;
    for (const std::uint64_t size : sizes.sizes) {
        const std::size_t first_row = rows.size();
        listener.size_start(size);
        if (shuffle) {
            std::vector<series_steps> series;
            methods.for_each([&]<counting_method M>() {
                series.push_back({.label = M::label(), .all_threads = counts_on_all_threads<M>, .seeds = seeds,
                                  .warm_up = [&, size](seed_stream& s) {
                                      return warm_up_round<M, Clock>(s.engine, s.distribution, size, source);
                                  },
                                  .round = [&, size](seed_stream& s, int round, const cycle_counters* counters,
                                                     int counts) {
                                      return timed_round<M, Clock>(s.engine, s.distribution, size, source, round,
                                                                   counters, counts);
                                  }});
                // The next method's series begins where this one's would end.
                for (int b = 0; b < buffers_per_series; ++b) (void)seeds.distribution(seeds.engine);
            });
            const auto orders = shuffled_rounds(static_cast<int>(series.size()), rounds, *shuffle);
            whole = run_interleaved(rows, listener, size, info.max_threads, series, orders, reference);
        } else {
            methods.for_each([&]<counting_method M>() {
                if (!whole) return;
                whole = run_row(rows, listener, size, M::label(), info.max_threads, counts_on_all_threads<M>, reference,
                                [&](round_listener after_round, const cycle_counters* counters) {
                                    return run_rounds<M, Clock>(seeds.engine, seeds.distribution, size, source,
                                                                after_round, counters);
                                });
            });
        }
        // The reference's probes are counted with the run's first row.
        if (rows.size() > first_row && reference_cost.seconds > 0) {
            rows[first_row].probes_cost.seconds += reference_cost.seconds;
            rows[first_row].probes_cost.cpu_seconds += reference_cost.cpu_seconds;
            reference_cost = {};
        }
        if (!whole) return false;
        listener.size_done(rank_rows(rows_from(rows, first_row)));
    }
    listener.run_end();
    return true;
}

// One method's series on its own, as a row: for tests of a series' rounds and
// summary.
template <counting_method M, tick_clock Clock = steady_ticks>
result_row run_series(seed_engine_type& seed_engine, seed_distribution_type& seed_distribution, std::uint64_t size,
                      data_shape shape = data_shape::uniform) {
    std::vector<result_row> rows;
    run_listener nobody;
    const generator_source source{shape};
    // No reference: a row on its own is never marked.
    (void)run_row(rows, nobody, size, M::label(), 1, counts_on_all_threads<M>, share_reference{},
                  [&](round_listener after_round, const cycle_counters* counters) {
                      return run_rounds<M, Clock>(seed_engine, seed_distribution, size, source_ref(source), after_round,
                                                  counters);
                  });
    return std::move(rows.back());
}

// Tells `listener` of rows already measured (the pooled processes of a
// "/repeat:" run), in the order a run would: one run per team, in the order
// the rows first name it, each row with its rounds; `info` names the data and
// the processes, and each run's team is set in it.
void replay(const run_results& results, run_info info, run_listener& listener);

}  // namespace ostrivane
