#pragma once
// What a run measures: the buffer sizes, the rows the switches choose from
// the run order, the data, and the run of the whole plan with its report.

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
#include "driver/options.hpp"
#include "measure/measure.hpp"
#include "measure/run_length.hpp"
#include "parallel/parallel.hpp"
#include "parallel/run_order.hpp"
#include "platform/cpu_load.hpp"

namespace ostrivane {

inline constexpr std::uint64_t largest_size = std::uint64_t{1} << 27;  // 128 MiB
inline constexpr std::uint64_t smallest_size = std::uint64_t{1} << 22;  // 4 MiB
inline const size_plan default_sizes{largest_size, smallest_size};

// The sizes a run measures: those of "/sizes:", or the default six.
inline size_plan sizes_for(const options& opts) {
    if (opts.sizes_mib.empty()) return default_sizes;
    std::vector<std::uint64_t> sizes;
    for (int mib : opts.sizes_mib) sizes.push_back(static_cast<std::uint64_t>(mib) << 20);
    return size_plan(std::move(sizes));
}

// The teams a run measures: those of "/threads:", or the runtime's own.
inline std::vector<int> teams_for(const options& opts, int max_threads) {
    return opts.teams ? team_sizes(*opts.teams, max_threads) : std::vector<int>{max_threads};
}

// The rows of a run: the lists the switches turn on, or under "/methods:"
// the named rows of every list, in run order either way.
template <class Always, class Atomic, class Fast>
class chosen_methods {
public:
    explicit chosen_methods(const options& opts)
        : lists_{{true, opts.with_atomic || !opts.methods.empty(), opts.with_fast || !opts.methods.empty()}},
          only_(opts.methods) {}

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

// A run this long or longer is said ahead, with its length.
inline constexpr std::chrono::minutes long_run{5};

// About how long the run of `opts` takes (probe_run_length). A plan that
// cannot be long, with no shared-counter row and at most four times the
// bytes of a default run, is not probed and has none.
template <class Always, class Atomic, class Fast, data_source Source>
std::optional<std::chrono::duration<double>> estimated_run_length(const options& opts, int max_threads,
                                                                  const size_plan& sizes, const Source& source) {
    const chosen_methods<Always, Atomic, Fast> methods(opts);
    const std::vector<int> teams = teams_for(opts, max_threads);
    std::uint64_t rows = 0, default_rows = 0;
    bool shared_counters = false;
    methods.for_each([&]<counting_method M>() { ++rows, shared_counters = shared_counters || listed_in<M, Atomic>; });
    for_each_method(Always{}, [&]<counting_method>() { ++default_rows; });
    if (sizes.sizes.empty() ||
        (!shared_counters && rows * teams.size() * sizes.total() <= 4 * default_rows * default_sizes.total()))
        return std::nullopt;
    return probe_run_length(methods, sizes.sizes, teams, opts.teams.has_value(), source);
}

// The report `opts` asks for, written to `out`: a single run's and a
// "/repeat:" run's alike.
inline std::unique_ptr<run_listener> report_for(const options& opts, std::ostream& out) {
    return report_format_named(opts.format).make(out, {.terse = opts.terse, .full_listing = opts.full_listing, .cycles = opts.cycles});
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
run_context context_before_run(const options& opts, int max_threads, const data_naming& data);

// Completes the context once the counts are done: the date, the load others
// put on the machine, and how far apart the team's CPUs lie, measured now so
// that it cannot change the state any count starts from.
void complete_context(run_context& context, const cpu_load_meter* load);

// Runs the whole plan over buffers from `source` and writes its report to
// `out` in the format `opts` asks for: under "/threads:" one run of the plan
// per team size, with the team set through the runtime, else one with the
// runtime's own team. Returns the results. The method lists and the clock
// are parameters so that a test can render a report for tiny sizes with
// methods of its own. A request to stop (SIGINT, SIGTERM) ends it after the
// last whole round, with every format's output whole.
template <class Always = always_methods, class Atomic = atomic_methods, tick_clock Clock = steady_ticks,
          class Fast = fast_methods>
run_results run_plan(std::ostream& out, const options& opts, int max_threads, const size_plan& sizes, source_ref source,
                     const data_naming& data, const run_surroundings& around = {}) {
    const chosen_methods<Always, Atomic, Fast> methods(opts);
    const std::vector<int> teams = teams_for(opts, max_threads);
    run_results results{context_before_run(opts, max_threads, data), {}};
    const std::unique_ptr<run_listener> report = report_for(opts, out);
    std::vector<run_listener*> listeners{report.get()};
    std::unique_ptr<progress_line> progress;
    if (around.status != nullptr) {
        std::uint64_t work = 0;
        methods.for_each([&]<counting_method>() { work += sizes.total() * teams.size(); });
        progress = std::make_unique<progress_line>(*around.status, work, opts.teams.has_value(), around.status_columns);
        listeners.push_back(progress.get());
    }
    listener_group listener(std::move(listeners));
    for (const int team : teams) {
        if (opts.teams) omp_set_num_threads(team);
        run_info info{data};
        info.max_threads = team;
        info.interleave_seed = results.context.interleave_seed;
        if (!run_all<Clock>(methods, sizes, source, info, results.rows, listener)) {
            results.context.interrupted = true;
            break;
        }
    }
    if (opts.teams) omp_set_num_threads(max_threads);
    complete_context(results.context, around.load);
    describe_probes(results.context, results.rows);
    listener.finish(results);
    return results;
}

// The program's own runs, compiled once with the program rather than in every
// unit that runs real methods.
extern template run_results run_plan<always_methods, atomic_methods, steady_ticks, fast_methods>(
    std::ostream&, const options&, int, const size_plan&, source_ref, const data_naming&, const run_surroundings&);

// The same over `source`, named as its kind names it.
template <class Always = always_methods, class Atomic = atomic_methods, tick_clock Clock = steady_ticks,
          class Fast = fast_methods, selectable_source Source>
run_results write_report(std::ostream& out, const options& opts, int max_threads, const size_plan& sizes,
                         const Source& source, const run_surroundings& around = {}) {
    return run_plan<Always, Atomic, Clock, Fast>(out, opts, max_threads, sizes, source, source.naming(), around);
}

// The bytes of data a run over `sizes` reads at most: every buffer of the
// largest size's series, back to back.
inline std::uint64_t data_bytes_used(const size_plan& sizes) noexcept {
    return buffers_per_series * sizes.largest();
}

// The same over the data `opts` chooses.
template <class Always = always_methods, class Atomic = atomic_methods, tick_clock Clock = steady_ticks,
          class Fast = fast_methods>
run_results write_report(std::ostream& out, const options& opts, int max_threads,
                         const size_plan& sizes = default_sizes) {
    const opened_data data = open_data(opts.data, {.most_bytes = data_bytes_used(sizes)});
    return run_plan<Always, Atomic, Clock, Fast>(out, opts, max_threads, sizes, data.source, data.naming);
}

}  // namespace ostrivane
