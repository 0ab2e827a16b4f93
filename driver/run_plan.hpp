#pragma once
// What a run measures: the buffer sizes, the rows the switches choose from
// the run order, and the report it writes.

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "counters/counters.hpp"
#include "driver/options.hpp"
#include "measure/run_length.hpp"
#include "parallel/parallel.hpp"
#include "parallel/run_order.hpp"
#include "report/report.hpp"

namespace ostrivane {

inline constexpr std::uint64_t largest_size = std::uint64_t{1} << 27;  // 128 MiB
inline constexpr std::uint64_t smallest_size = std::uint64_t{1} << 22;  // 4 MiB
inline const size_plan default_sizes{largest_size, smallest_size};

// How the reports name the data of each source.
inline run_info describe(const generator_source& source, int max_threads) {
    const std::string name(source.name());
    return {max_threads, name, name, source.shape != data_shape::uniform};
}
inline run_info describe(const file_source& source, int max_threads) {
    return {max_threads, std::string(source.name()), "file:" + source.path(), true};
}

// The sizes a run measures: those of "/sizes:", or the default six.
inline size_plan sizes_for(const options& opts) {
    if (opts.sizes_mib.empty()) return default_sizes;
    std::vector<std::uint64_t> sizes;
    for (int mib : opts.sizes_mib) sizes.push_back(static_cast<std::uint64_t>(mib) << 20);
    return size_plan(std::move(sizes));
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
            if (only_.empty() || std::find(only_.begin(), only_.end(), std::string_view(M::label())) != only_.end())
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
    const std::vector<int> teams = opts.teams ? team_sizes(*opts.teams, max_threads) : std::vector<int>{max_threads};
    const auto bytes = [](const size_plan& plan) {
        std::uint64_t sum = 0;
        for (const std::uint64_t size : plan.sizes) sum += size;
        return sum;
    };
    std::uint64_t rows = 0, default_rows = 0;
    bool shared_counters = false;
    methods.for_each([&]<counting_method M>() { ++rows, shared_counters = shared_counters || listed_in<M, Atomic>; });
    for_each_method(Always{}, [&]<counting_method>() { ++default_rows; });
    if (sizes.sizes.empty() || (!shared_counters && rows * teams.size() * bytes(sizes) <= 4 * default_rows * bytes(default_sizes)))
        return std::nullopt;
    return probe_run_length(methods, sizes.sizes, teams, opts.teams.has_value(), source);
}

// How a run ended.
struct run_outcome {
    failed_rounds failures;  // the rounds whose check failed
    bool interrupted = false;
};

// Writes the report of a whole run over buffers from `source` to `out`, in the
// format `opts` asks for: under "/threads:" one run of the plan per team
// size, with the team set through the runtime, else one with the runtime's
// own team. The method lists, the clock and the sizes are parameters so that
// a test can render a report for tiny sizes with methods of its own. With a
// `status` stream (a terminal), a progress line is kept on it as well.
// A request to stop (SIGINT, SIGTERM) ends it after the last whole round,
// with every format's output whole.
template <class Always = always_methods, class Atomic = atomic_methods, tick_clock Clock = steady_ticks,
          class Fast = fast_methods, data_source Source>
run_outcome write_report(std::ostream& out, const options& opts, int max_threads, const size_plan& sizes,
                         const Source& source, std::ostream* status = nullptr, const cpu_load_meter* load = nullptr) {
    const chosen_methods<Always, Atomic, Fast> methods(opts);
    const std::vector<int> teams = opts.teams ? team_sizes(*opts.teams, max_threads) : std::vector<int>{max_threads};
    run_outcome outcome;
    failed_rounds& failures = outcome.failures;
    auto run = [&](auto& report) {
        for (const int team : teams) {
            if (opts.teams) omp_set_num_threads(team);
            outcome.interrupted = !run_all<Clock>(methods, sizes, source, describe(source, team), report);
            if (outcome.interrupted) break;
        }
        if (opts.teams) omp_set_num_threads(max_threads);
        report.finish(outcome.interrupted);
    };
    auto run_with_status = [&](auto& format) {
        both_reports<std::remove_reference_t<decltype(format)>, failed_rounds> report(format, failures);
        if (status == nullptr) return run(report);
        std::uint64_t work = 0;
        methods.for_each([&]<counting_method>() {
            for (const std::uint64_t size : sizes.sizes) work += size * teams.size();
        });
        progress_line line(*status, work, opts.teams.has_value());
        both_reports<decltype(report), progress_line> pair(report, line);
        run(pair);
    };
    switch (opts.format) {
        case output_format::text: {
            text_report report(out, {.terse = opts.terse, .full_listing = opts.full_listing});
            run_with_status(report);
            break;
        }
        case output_format::csv: {
            csv_report report(out);
            run_with_status(report);
            break;
        }
        case output_format::json: {
            json_report report(out, current_json_context(max_threads, load), opts.teams.has_value());
            run_with_status(report);
            break;
        }
    }
    return outcome;
}

// The program's own runs, compiled once with the program rather than in every
// unit that runs real methods.
extern template run_outcome write_report<always_methods, atomic_methods, steady_ticks, fast_methods, generator_source>(
    std::ostream&, const options&, int, const size_plan&, const generator_source&, std::ostream*, const cpu_load_meter*);
extern template run_outcome write_report<always_methods, atomic_methods, steady_ticks, fast_methods, file_source>(
    std::ostream&, const options&, int, const size_plan&, const file_source&, std::ostream*, const cpu_load_meter*);

// The same over the generator's bytes in the shape `opts` asks for.
template <class Always = always_methods, class Atomic = atomic_methods, tick_clock Clock = steady_ticks,
          class Fast = fast_methods>
run_outcome write_report(std::ostream& out, const options& opts, int max_threads,
                         const size_plan& sizes = default_sizes) {
    return write_report<Always, Atomic, Clock, Fast>(out, opts, max_threads, sizes, generator_source{opts.shape});
}

// The bytes of the data file a run over `sizes` reads at most: every buffer
// of the largest size's series, back to back.
inline std::uint64_t file_bytes_used(const size_plan& sizes) noexcept {
    return buffers_per_series * sizes.largest();
}

}  // namespace ostrivane
