#pragma once
// A plan's run in this process: the rows it chooses from the run order, how
// long it will take, and the run of the whole plan with its report.

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "counters/counters.hpp"
#include "driver/formats.hpp"
#include "driver/run_plan.hpp"
#include "driver/sources.hpp"
#include "measure/measure.hpp"
#include "measure/run_length.hpp"
#include "parallel/parallel.hpp"
#include "parallel/run_order.hpp"
#include "instruments/cpu_load.hpp"

namespace ostrivane {

// The rows of a run: the lists the switches turn on, or under "/methods:"
// the named rows of every list, in run order either way.
template <class Always, class Atomic, class Fast>
class chosen_methods {
public:
    explicit chosen_methods(const run_plan& plan)
        : lists_{{true, plan.with_atomic || !plan.methods.empty(), plan.with_fast || !plan.methods.empty()}},
          only_(plan.methods) {}

    template <class F>
    void for_each(F&& f) const {
        lists_.for_each([&]<counting_method M>() {
            if (only_.empty() || std::find(only_.begin(), only_.end(), M::label()) != only_.end())
                f.template operator()<M>();
        });
    }

private:
    method_selection<Always, Atomic, Fast> lists_;
    const std::vector<std::string>& only_;
};

// Whether M is a method of `List`.
template <counting_method M, class List>
inline constexpr bool listed_in = false;
template <counting_method M, counting_method... L>
inline constexpr bool listed_in<M, method_list<L...>> = (std::is_same_v<M, L> || ...);

// About how long the run of `plan` takes (probe_run_length). A plan that
// cannot be long, with no shared-counter row and at most four times the
// bytes of a default run, is not probed and has none.
template <class Always, class Atomic, class Fast>
std::optional<std::chrono::duration<double>> estimated_run_length(const run_plan& plan, int max_threads,
                                                                  source_ref source) {
    const chosen_methods<Always, Atomic, Fast> methods(plan);
    const std::vector<int> teams = plan.team_sizes(max_threads);
    std::uint64_t rows = 0, default_rows = 0;
    bool shared_counters = false;
    methods.for_each([&]<counting_method M>() { ++rows, shared_counters = shared_counters || listed_in<M, Atomic>; });
    for_each_method(Always{}, [&]<counting_method>() { ++default_rows; });
    const size_plan& sizes = plan.sizes;
    if (sizes.sizes.empty() ||
        (!shared_counters && rows * teams.size() * sizes.total() <= 4 * default_rows * default_sizes.total()))
        return std::nullopt;
    return probe_run_length(methods, sizes.sizes, teams, plan.teams.has_value(), source);
}

// Says on `err`, before the first count, that a run of `length` will be
// long and about how long; nothing for a short one or none.
void say_if_long(std::ostream& err, std::optional<std::chrono::duration<double>> length);

// The report `plan` asks for, written to `out`: a single run's and a
// "/repeat:" run's alike.
inline std::unique_ptr<run_listener> report_for(const run_plan& plan, std::ostream& out) {
    return report_format_named(plan.format).make(out, plan.style);
}

// What a run's report needs besides its rows: the progress line's terminal,
// and the meter of other processes' load.
struct run_surroundings {
    std::ostream* status = nullptr;  // a terminal for the progress line, or none
    int status_columns = 0;          // its width; 0: not known
    const cpu_load_meter* load = nullptr;
};

// The context of a run, but for what only its end can say: the machine as
// it is before the first count, asked the same way whatever the format.
run_context context_before_run(const run_plan& plan, int max_threads, const data_naming& data);

// Completes the context once the counts are done: the date, the load others
// put on the machine, and how far apart the team's CPUs lie, measured now so
// that it cannot change the state any count starts from.
void complete_context(run_context& context, const cpu_load_meter* load);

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
