#include "report/json_report.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "instruments/cpu_load.hpp"
#include "utility/printable.hpp"
#include "report/ranking.hpp"

namespace ostrivane {

namespace {
using json = nlohmann::ordered_json;

std::string compiler() {
#if defined(__clang__)
    return "clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown";
#endif
}

json context_of(const run_context& c) {
    const machine_info& m = c.machine;
    json caches = json::array();
    for (const cache_info& cache : m.caches)
        caches.push_back(
            {{"type", cache.type}, {"level", cache.level}, {"size", cache.size}, {"num_sharing", cache.num_sharing}});
    json context = {
        {"date", c.date},
        {"host_name", valid_utf8(m.host_name)},
        {"executable", valid_utf8(m.executable)},
        {"num_cpus", m.num_cpus},
        {"mhz_per_cpu", static_cast<int>(std::lround(m.mhz_per_cpu))},
        {"cpu_scaling_enabled", m.cpu_scaling_enabled},
        {"caches", caches},
        {"load_avg", m.load_avg},
#ifdef NDEBUG
        {"library_build_type", "release"},
#else
        {"library_build_type", "debug"},
#endif
        {"ostrivane_data", valid_utf8(c.data.data_column)},
        {"ostrivane_cpu", valid_utf8(m.cpu_model)},
        {"ostrivane_max_threads", c.max_threads},
        {"ostrivane_instruction_set", c.instruction_set},
        {"ostrivane_compiler", compiler()},
        // CPU time others used during the run, per second: a busy machine is said.
        {"ostrivane_others_busy_cores", c.others_busy_cores},
        // Above this the run said its times are unreliable; the tools read it here.
        {"ostrivane_busy_cores_warning", busy_cores_warning},
    };
    // A file's size, and whether a buffer larger than it repeats it; only for
    // data that has a size, so that other runs' contexts stay as they were.
    if (c.data.extent.bytes > 0) {
        context["ostrivane_data_bytes"] = c.data.extent.bytes;
        context["ostrivane_data_bytes_at_least"] = c.data.extent.at_least;
        context["ostrivane_data_repeats"] = c.data.extent.repeats;
    }
    // The cache line's round trip between the calling thread's CPU and its
    // workers': the nearest, the farthest and the middle pair, in ns, and
    // apart the pairs that waited for the scheduler.
    const std::optional<round_trip_range>& trips = c.round_trips;
    const auto kept = [&](double round_trip_range::*figure) {
        return trips && trips->any_kept() ? json(*trips.*figure) : json(nullptr);
    };
    context["ostrivane_round_trip_ns"] = {{"min", kept(&round_trip_range::min_ns)},
                                          {"max", kept(&round_trip_range::max_ns)},
                                          {"median", kept(&round_trip_range::median_ns)},
                                          {"outliers", trips ? json(trips->outliers_ns) : json::array()}};
    // The core clock behind the cycles per byte, over the rows' probes, and
    // where the cycles came from.
    context["ostrivane_clock_ghz"] = c.clock_ghz > 0 ? json(c.clock_ghz) : json(nullptr);
    context["ostrivane_clock_ghz_range"] = c.clock_ghz > 0 ? json::array({c.clock_ghz_min, c.clock_ghz_max}) : json(nullptr);
    context["ostrivane_cycles_source"] =
        c.cycles_counted ? json(cycles_counted_source) : (c.clock_ghz > 0 ? json(cycles_estimated_source) : json(nullptr));
    // The share of a whole core the rows were judged against, in operations
    // per cycle, and how far below it a row's fell to be marked.
    context["ostrivane_core_share_best"] = {
        {"vector", c.best_core_share.vector}, {"scalar", c.best_core_share.scalar}, {"set", c.core_share_set}};
    // What the slowest thread had with every thread probing at once, which
    // the rows on every thread were judged against.
    context["ostrivane_core_share_team"] = {{"vector", c.team_core_share.vector}, {"scalar", c.team_core_share.scalar}};
    context["ostrivane_core_share_drop"] = shared_core_drop;
    // What the probes took, outside the timed intervals: wall and CPU seconds.
    context["ostrivane_probe_seconds"] = {{"wall", c.probes_cost.seconds}, {"cpu", c.probes_cost.cpu_seconds}};
    if (c.interleave_seed) context["ostrivane_interleave_seed"] = *c.interleave_seed;
    if (c.processes > 0) context["ostrivane_repeat"] = c.processes;
    if (c.interrupted) context["interrupted"] = true;
    return context;
}

// "sse3/134217728", and "/threads:N" under a team list.
json step_of(const std::optional<rank_step>& step) {
    if (!step) return nullptr;
    return {{"method", valid_utf8(step->label)},
            {"times", step->times},
            {"interval", step->interval ? json::array({step->interval->low, step->interval->high}) : json(nullptr)},
            {"clear", step->clear}};
}

// One question's answer; none where the size had no row it covers.
json answer_of(const rank_answer& a) {
    if (a.rows == 0) return nullptr;
    return {{"ranked", a.ranked},
            {"quickest", a.quickest.empty() ? json(nullptr) : json(valid_utf8(a.quickest))},
            {"tie", a.tie()},
            {"bytes_per_second", a.bytes_per_second},
            {"next", step_of(a.next)},
            {"reference", step_of(a.reference)},
            {"processes", a.processes}};
}

// "/rank"'s answers at each size and team, as the text report gives them.
json rankings_json(const std::vector<result_row>& rows) {
    json all = json::array();
    for (const size_ranking& r : rankings_of(rows))
        all.push_back({{"size", r.size},
                       {"threads", r.team},
                       {"single_thread", answer_of(r.single_thread)},
                       {"every_thread", answer_of(r.every_thread)},
                       {"interval_level", 1 - comparison_alpha},
                       {"least_clear_lead", least_clear_lead}});
    return all;
}

std::string run_name_of(const result_row& row, bool team_list) {
    std::string name = row.label + "/" + std::to_string(row.size);
    if (team_list) name += "/threads:" + std::to_string(row.team);
    return name;
}
}  // namespace

void json_report::finish(const run_results& results) {
    const run_context& c = results.context;
    const int repetitions = rounds * std::max(1, c.processes);
    json benchmarks = json::array();
    std::vector<std::string> families;
    std::vector<int> instances;
    for (const result_row& row : results.rows) {
        const std::string name = valid_utf8(run_name_of(row, c.team_list));
        const auto known = std::find(families.begin(), families.end(), row.label);
        const int family = static_cast<int>(known - families.begin());
        if (known == families.end()) {
            families.push_back(row.label);
            instances.push_back(0);
        }
        const int instance = instances[static_cast<std::size_t>(family)]++;
        const auto head = [&](const std::string& entry_name, const char* run_type, int threads) {
            return json{{"name", entry_name},       {"family_index", family},      {"per_family_instance_index", instance},
                        {"run_name", name},         {"run_type", run_type},        {"repetitions", repetitions},
                        {"threads", threads}};
        };
        for (std::size_t i = 0; i < row.rounds.size(); ++i) {
            const round_result& r = row.rounds[i];
            json b = head(name, "iteration", r.threads);
            b["repetition_index"] = static_cast<int>(i);
            // The counts the round timed; its times are per count, as Google Benchmark's are per iteration.
            b["iterations"] = r.iterations;
            b["real_time"] = r.seconds * 1e9;
            b["cpu_time"] = r.cpu_seconds * 1e9;
            b["time_unit"] = "ns";
            b["bytes_per_second"] = bytes_per_second(row.size, r.seconds);
            // A round that had no check says so, rather than claim one.
            b["verified"] = r.checked ? json(r.verified) : json(nullptr);
            if (r.process > 0) b["ostrivane_process"] = r.process;
            // Absent on a row that counts on the calling thread.
            if (row.all_threads) b["ostrivane_on_every_thread"] = true;
            if (r.cycles_per_byte > 0) b["ostrivane_cycles_per_byte"] = r.cycles_per_byte;
            if (r.instructions_per_byte > 0) b["ostrivane_instructions_per_byte"] = r.instructions_per_byte;
            // The row's clock and share, where probed, on each of its rounds:
            // a process's rounds pooled under "/repeat:" keep their own.
            if (r.clock_ghz > 0) b["ostrivane_clock_ghz"] = r.clock_ghz;
            if (r.core_share > 0 || r.scalar_share > 0) {
                b["ostrivane_core_share"] = r.core_share;
                b["ostrivane_scalar_share"] = r.scalar_share;
                b["ostrivane_shared_core"] = r.shared_core;
            }
            benchmarks.push_back(std::move(b));
        }
        if (!row.statistics) continue;  // cut short: its rounds, no aggregates
        const row_statistics& s = *row.statistics;
        const auto aggregate = [&](const char* what, double real_ns, double cpu_ns, double rate, const char* of) {
            json a = head(name + "_" + what, "aggregate", s.threads);
            a["aggregate_name"] = what;
            a["aggregate_unit"] = std::string_view(what) == "cv" ? "percentage" : "time";
            a["iterations"] = s.fewest_counts;
            // Under "/repeat:", the processes may have chosen batches of their own.
            if (s.most_counts != s.fewest_counts) a["ostrivane_iterations_max"] = s.most_counts;
            a["real_time"] = real_ns;
            a["cpu_time"] = cpu_ns;
            a["time_unit"] = "ns";
            a["bytes_per_second"] = rate;
            if (of != nullptr) a["ostrivane_figure_of"] = of;
            a["verified"] = s.checked ? json(s.verified) : json(nullptr);
            // Across the processes: the lowest and highest of each one's
            // figure (process_figure), in ns.
            if (s.spread) {
                a["ostrivane_process_min"] = s.spread->lowest * 1e9;
                a["ostrivane_process_max"] = s.spread->highest * 1e9;
                a["ostrivane_process_ratio"] = s.spread->ratio();
                // Each process's figure, in ns: the tools' samples of the processes.
                json figures = json::array();
                for (const double f : s.process_figures) figures.push_back(f * 1e9);
                a["ostrivane_process_figures"] = std::move(figures);
            }
            benchmarks.push_back(std::move(a));
        };
        for (const auto& [what, statistic] : {std::pair{"mean", &aggregates::mean}, std::pair{"median", &aggregates::median},
                                              std::pair{"stddev", &aggregates::stddev}, std::pair{"cv", &aggregates::cv}})
            aggregate(what, s.real_ns.*statistic, s.cpu_ns.*statistic, s.bytes_per_second.*statistic, nullptr);
        // The figure the text report prints, an aggregate of its own: "mean"
        // is Google Benchmark's, over every round.
        aggregate(figure_aggregate, s.figure * 1e9, s.cpu_figure_ns, bytes_per_second(row.size, s.figure),
                  s.spread ? figure_of_processes : figure_of_rounds);
    }
    json document;
    document["context"] = context_of(c);
    if (rank_) document["context"]["ostrivane_rank"] = rankings_json(results.rows);
    document["benchmarks"] = std::move(benchmarks);
    out_ << document.dump(2) << '\n';
}

}  // namespace ostrivane
