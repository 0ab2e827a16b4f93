#pragma once
// The one loop of a run: every size, every chosen method, every round, told
// to a report format as it happens.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "counters/counting_method.hpp"
#include "data/data.hpp"
#include "measure/series.hpp"
#include "platform/function_ref.hpp"
#include "report/report_writer.hpp"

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
};

// The rounds of one method at one size, whatever the method: runs them,
// telling each to the listener, and returns their times.
using series_runner = function_ref<round_times(round_listener)>;

// Tells `report` of one method's series as `run` runs it. Returns false when a
// request to stop cut the series short: the method is then left unfinished.
// Not inlined into each method's step, since the report's code is the same
// for all of them.
template <report_writer Report>
[[gnu::noinline]] bool report_series(Report& report, std::string_view label, series_runner run) {
    report.method_start(label);
    int done = 0;
    const round_times times = run([&](const round_result& result) {
        report.round_done(result);
        ++done;
    });
    if (done != rounds) return false;
    report.method_done(times);
    return true;
}

// Runs the methods of `methods` (anything with for_each over methods, such as
// a method_selection) at every size of `sizes` over buffers from `source`,
// and tells `report`. The seed engine is the run's own, so every run with the
// same plan counts the same buffers whatever the format. Returns false when a
// request to stop cut the run short, after the last round it finished.
template <tick_clock Clock = steady_ticks, class Methods, data_source Source, report_writer Report>
bool run_all(const Methods& methods, const size_plan& sizes, const Source& source, const run_info& info,
             Report& report) {
    report.run_start(info);
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;  // the full 32-bit range
    bool whole = true;
    for (const std::uint64_t size : sizes.sizes) {
        report.size_start(size);
        methods.for_each([&]<counting_method M>() {
            if (!whole) return;
            whole = report_series(report, M::label(), [&](round_listener listener) {
                return run_rounds<M, Clock>(seed_engine, seed_distribution, size, source, listener);
            });
        });
        if (!whole) return false;
        report.size_done(size);
    }
    report.run_end();
    return true;
}

}  // namespace ostrivane
