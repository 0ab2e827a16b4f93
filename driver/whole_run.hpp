#pragma once
// A plan's run in this process: the run of the whole plan with its report.

#include <omp.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "counters/counting_method.hpp"
#include "driver/chosen_methods.hpp"
#include "driver/formats.hpp"
#include "driver/run_context.hpp"
#include "driver/run_plan.hpp"
#include "driver/sources.hpp"
#include "instruments/cpu_load.hpp"
#include "measure/clock.hpp"
#include "measure/results.hpp"
#include "measure/run_listener.hpp"
#include "measure/run_loop.hpp"
#include "parallel/run_order.hpp"
#include "report/progress_line.hpp"

namespace ostrivane {

// What a run's report needs besides its rows: the progress line's terminal,
// and the meter of other processes' load.
struct run_surroundings {
    std::ostream* status = nullptr;  // a terminal for the progress line, or none
    int status_columns = 0;          // its width; 0: not known
    const cpu_load_meter* load = nullptr;
};

// Runs the whole plan over buffers from `data` and writes its report to
// `out` in the format `plan` asks for: under "/threads:" one run of the plan
// per team size, with the team set through the runtime, else one with the
// runtime's own team. Returns the results. The method lists and the clock
// are parameters so that a test can render a report for tiny sizes with
// methods of its own. A request to stop (SIGINT, SIGTERM) ends it after the
// last whole round, with every format's output whole.
template <class Always = always_methods, class Atomic = atomic_methods, tick_clock Clock = steady_ticks,
          class Fast = fast_methods>
run_results run_whole_plan(std::ostream& out, const run_plan& plan, int max_threads, const opened_data& data,
                           const run_surroundings& around = {}) {
    const std::unique_ptr<run_listener> report = report_for(plan, out);
    const chosen_methods<Always, Atomic, Fast> methods(plan);
    const std::vector<int> teams = plan.team_sizes(max_threads);
    // Data smaller than a buffer repeats to fill it, which the reports say.
    data_naming naming = data.naming;
    naming.extent.repeats = naming.extent.bytes > 0 && plan.sizes.largest() > naming.extent.bytes;
    run_results results{context_before_run(plan, max_threads, naming), {}};
    std::vector<run_listener*> listeners{report.get()};
    std::unique_ptr<progress_line> progress;
    if (around.status != nullptr) {
        std::uint64_t work = 0;
        methods.for_each([&]<counting_method>() { work += plan.sizes.total() * teams.size(); });
        progress = std::make_unique<progress_line>(*around.status, work, plan.teams.has_value(), around.status_columns);
        listeners.push_back(progress.get());
    }
    listener_group listener(std::move(listeners));
    for (const int team : teams) {
        if (plan.teams) omp_set_num_threads(team);
        run_info info{naming};
        info.max_threads = team;
        info.interleave_seed = results.context.interleave_seed;
        if (!run_all<Clock>(methods, plan.sizes, data.source, info, results.rows, listener)) {
            results.context.interrupted = true;
            break;
        }
    }
    if (plan.teams) omp_set_num_threads(max_threads);
    complete_context(results.context, around.load);
    describe_probes(results.context, results.rows);
    listener.finish(results);
    return results;
}

// The program's own runs, compiled once with the program rather than in every
// unit that runs real methods.
extern template run_results run_whole_plan<always_methods, atomic_methods, steady_ticks, fast_methods>(
    std::ostream&, const run_plan&, int, const opened_data&, const run_surroundings&);

}  // namespace ostrivane
