#include "report/run_warnings.hpp"

#include <algorithm>
#include <cstddef>
#include <ios>
#include <string>

#include "instruments/cpu_load.hpp"

namespace ostrivane {

void warn_of_busy_machine(std::ostream& err, double others_busy_cores) {
    if (others_busy_cores <= busy_cores_warning) return;
    const std::streamsize saved = err.precision(2);
    err << "ostrivane: other processes kept " << others_busy_cores
        << " cores busy during the run; its times, those on every thread most, are unreliable" << std::endl;
    err.precision(saved);
}

void warn_of_shared_cores(std::ostream& err, const run_results& results) {
    const std::size_t shared = shared_core_rows(results);
    if (shared == 0) return;
    const std::streamsize saved = err.precision(3);
    const core_share& best = results.context.best_core_share;
    const core_share& team = results.context.team_core_share;
    const bool on_every_thread = std::any_of(results.rows.begin(), results.rows.end(), [](const result_row& row) {
        return row.all_threads && row.statistics && row.statistics->shared_core;
    });
    const std::string& set = results.context.core_share_set;
    err << "ostrivane: " << shared << (shared == 1 ? " row" : " rows") << " counted on a shared core: the share "
        << (shared == 1 ? "its" : "their") << " threads had of it fell more than " << shared_core_drop * 100
        << "% below a whole core's (" << best.vector << ' ' << set << " operations and " << best.scalar
        << " scalar adds per cycle)";
    if (on_every_thread)
        err << ", or on every thread below its team's slowest thread's at the start (" << team.vector << ' ' << set
            << " operations and " << team.scalar << " scalar adds per cycle)";
    err << ", so " << (shared == 1 ? "its figure is" : "their figures are") << " slower than the method" << std::endl;
    err.precision(saved);
}

void warn_of_unstable_rows(std::ostream& err, const run_results& results) {
    std::size_t unstable = 0, figured = 0;
    for (const result_row& row : results.rows)
        if (row.statistics && row.statistics->spread) {
            ++figured;
            if (row.statistics->spread->unstable()) ++unstable;
        }
    if (unstable == 0) return;
    err << "ostrivane: " << unstable << " of " << figured << (figured == 1 ? " row " : " rows ")
        << (unstable == 1 ? "was unstable: its processes' figures lay " : "were unstable: their processes' figures lay ")
        << "more than " << unstable_ratio << " times apart, so "
        << (unstable == 1 ? "such a figure" : "each such figure") << " is a median of levels, not one level"
        << std::endl;
}

}  // namespace ostrivane
