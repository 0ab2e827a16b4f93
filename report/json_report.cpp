#include "report/json_report.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cpu_load.hpp"
#include "platform/printable.hpp"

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
    if (c.data.data_bytes > 0) {
        context["ostrivane_data_bytes"] = c.data.data_bytes;
        context["ostrivane_data_bytes_at_least"] = c.data.data_bytes_at_least;
        context["ostrivane_data_repeats"] = c.data.data_repeats;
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
    // The best share of a core the run saw, in operations per cycle, and how
    // far below it a row's fell for its rounds to carry ostrivane_core_share.
    context["ostrivane_core_share_best"] = {
        {"vector", c.best_core_share.vector}, {"scalar", c.best_core_share.scalar}, {"set", c.core_share_set}};
    context["ostrivane_core_share_drop"] = shared_core_drop;
    if (c.interleave_seed) context["ostrivane_interleave_seed"] = *c.interleave_seed;
    if (c.processes > 0) context["ostrivane_repeat"] = c.processes;
    if (c.interrupted) context["interrupted"] = true;
    return context;
}

// "sse3/134217728", and "/threads:N" under a team list.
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
            b["iterations"] = 1;
            b["real_time"] = r.seconds * 1e9;
            b["cpu_time"] = r.cpu_seconds * 1e9;
            b["time_unit"] = "ns";
            b["bytes_per_second"] = bytes_per_second(row.size, r.seconds);
            // A round that had no check says so, rather than claim one.
            b["verified"] = r.checked ? json(r.verified) : json(nullptr);
            if (r.process > 0) b["ostrivane_process"] = r.process;
            if (r.cycles_per_byte > 0) b["ostrivane_cycles_per_byte"] = r.cycles_per_byte;
            if (r.instructions_per_byte > 0) b["ostrivane_instructions_per_byte"] = r.instructions_per_byte;
            // Only on the rounds of a row that counted on a shared core.
            if (r.core_share > 0 || r.scalar_share > 0) {
                b["ostrivane_core_share"] = r.core_share;
                b["ostrivane_scalar_share"] = r.scalar_share;
            }
            benchmarks.push_back(std::move(b));
        }
        if (!row.statistics) continue;  // cut short: its rounds, no aggregates
        const row_statistics& s = *row.statistics;
        const auto aggregate = [&](const char* what, double aggregates::*statistic) {
            json a = head(name + "_" + what, "aggregate", s.threads);
            a["aggregate_name"] = what;
            a["aggregate_unit"] = std::string_view(what) == "cv" ? "percentage" : "time";
            a["iterations"] = 1;
            a["real_time"] = s.real_ns.*statistic;
            a["cpu_time"] = s.cpu_ns.*statistic;
            a["time_unit"] = "ns";
            a["bytes_per_second"] = s.bytes_per_second.*statistic;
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
        aggregate("mean", &aggregates::mean);
        aggregate("median", &aggregates::median);
        aggregate("stddev", &aggregates::stddev);
        aggregate("cv", &aggregates::cv);
    }
    json document;
    document["context"] = context_of(c);
    document["benchmarks"] = std::move(benchmarks);
    out_ << document.dump(2) << '\n';
}

namespace {
// The seconds whose product with `scale` the document holds (the writer's
// `seconds * 1e9`), and, where `bytes` is given, whose rate
// (bytes_per_second) it holds too: the measured double itself, or one that
// writes the same, so that a pooled run writes every process's figures to
// the bit.
double seconds_from(double written, double scale, std::uint64_t bytes = 0, double rate = 0) {
    double s = written / scale;
    const auto fits = [&](double candidate) {
        return candidate * scale == written && (bytes == 0 || bytes_per_second(bytes, candidate) == rate);
    };
    if (fits(s)) return s;
    double down = s, up = s;
    for (int step = 0; step < 8; ++step) {
        down = std::nextafter(down, -INFINITY);
        up = std::nextafter(up, INFINITY);
        if (fits(down)) return down;
        if (fits(up)) return up;
    }
    return s;
}

// "parallel/sse3/1048576/threads:2": label, size and team (`team` when not named).
void split_run_name(std::string_view name, int team, result_row& row) {
    row.team = team;
    std::size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) throw json_report_error("a benchmark name without a size");
    if (name.substr(slash + 1).starts_with("threads:")) {
        row.team = std::stoi(std::string(name.substr(slash + 1 + std::string_view("threads:").size())));
        name = name.substr(0, slash);
        slash = name.rfind('/');
        if (slash == std::string_view::npos) throw json_report_error("a benchmark name without a size");
    }
    row.size = std::stoull(std::string(name.substr(slash + 1)));
    row.label = std::string(name.substr(0, slash));
}
}  // namespace

run_results read_json_report(std::string_view text, int process) {
    const json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_object() || !document.contains("context") || !document.contains("benchmarks"))
        throw json_report_error("not a whole JSON report");
    run_results results;
    try {
        const json& c = document.at("context");
        run_context& context = results.context;
        machine_info& m = context.machine;
        context.date = c.at("date").get<std::string>();
        m.host_name = c.at("host_name").get<std::string>();
        m.executable = c.at("executable").get<std::string>();
        m.num_cpus = c.at("num_cpus").get<int>();
        m.mhz_per_cpu = c.at("mhz_per_cpu").get<double>();
        m.cpu_scaling_enabled = c.at("cpu_scaling_enabled").get<bool>();
        for (const json& cache : c.at("caches"))
            m.caches.push_back({cache.at("type").get<std::string>(), cache.at("level").get<int>(),
                                cache.at("size").get<std::uint64_t>(), cache.at("num_sharing").get<int>()});
        m.load_avg = c.at("load_avg").get<std::array<double, 3>>();
        m.cpu_model = c.at("ostrivane_cpu").get<std::string>();
        context.data.data_column = c.at("ostrivane_data").get<std::string>();
        context.data.data_bytes = c.value("ostrivane_data_bytes", std::uint64_t{0});
        context.data.data_bytes_at_least = c.value("ostrivane_data_bytes_at_least", false);
        context.data.data_repeats = c.value("ostrivane_data_repeats", false);
        context.max_threads = c.at("ostrivane_max_threads").get<int>();
        context.instruction_set = c.at("ostrivane_instruction_set").get<std::string>();
        context.others_busy_cores = c.at("ostrivane_others_busy_cores").get<double>();
        if (const json& trips = c.at("ostrivane_round_trip_ns");
            trips.at("min").is_number() || !trips.value("outliers", json::array()).empty()) {
            round_trip_range& r = context.round_trips.emplace();
            if (trips.at("min").is_number()) {
                r.min_ns = trips.at("min").get<double>();
                r.max_ns = trips.at("max").get<double>();
                r.median_ns = trips.value("median", (r.min_ns + r.max_ns) / 2);
            }
            r.outliers_ns = trips.value("outliers", std::vector<double>{});
        }
        context.interrupted = c.value("interrupted", false);
        // Reports from before the probes have none of these.
        if (c.contains("ostrivane_clock_ghz") && c.at("ostrivane_clock_ghz").is_number()) {
            context.clock_ghz = c.at("ostrivane_clock_ghz").get<double>();
            const json& range = c.at("ostrivane_clock_ghz_range");
            context.clock_ghz_min = range.at(0).get<double>();
            context.clock_ghz_max = range.at(1).get<double>();
        }
        context.cycles_counted = c.value("ostrivane_cycles_source", json(nullptr)) == json(cycles_counted_source);
        if (c.contains("ostrivane_core_share_best")) {
            const json& best = c.at("ostrivane_core_share_best");
            context.best_core_share = {best.at("vector").get<double>(), best.at("scalar").get<double>()};
            context.core_share_set = best.at("set").get<std::string>();
        }
        if (c.contains("ostrivane_interleave_seed"))
            context.interleave_seed = c.at("ostrivane_interleave_seed").get<std::uint32_t>();
        for (const json& b : document.at("benchmarks")) {
            if (b.at("run_type") != "iteration") continue;
            const std::string name = b.at("run_name").get<std::string>();
            context.team_list = context.team_list || name.find("/threads:") != std::string::npos;
            result_row key;
            split_run_name(name, context.max_threads, key);
            auto row = std::find_if(results.rows.begin(), results.rows.end(),
                                    [&](const result_row& r) { return r.same_row_as(key); });
            if (row == results.rows.end()) row = results.rows.insert(results.rows.end(), std::move(key));
            round_result r;
            r.round = b.at("repetition_index").get<int>();
            r.seconds = seconds_from(b.at("real_time").get<double>(), 1e9, row->size,
                                     b.at("bytes_per_second").get<double>());
            r.cpu_seconds = seconds_from(b.at("cpu_time").get<double>(), 1e9);
            r.threads = b.at("threads").get<int>();
            r.checked = b.at("verified").is_boolean();
            r.verified = !r.checked || b.at("verified").get<bool>();
            r.process = process;
            r.cycles_per_byte = b.value("ostrivane_cycles_per_byte", 0.0);
            r.instructions_per_byte = b.value("ostrivane_instructions_per_byte", 0.0);
            r.core_share = b.value("ostrivane_core_share", 0.0);
            r.scalar_share = b.value("ostrivane_scalar_share", 0.0);
            // An estimate was made from the clock, which it gives back.
            if (r.instructions_per_byte == 0 && r.cycles_per_byte > 0 && r.seconds > 0)
                r.clock_ghz = r.cycles_per_byte * static_cast<double>(row->size) / r.seconds / 1e9;
            row->rounds.push_back(r);
        }
    } catch (const json::exception& e) {
        throw json_report_error(std::string("not a JSON report of this program: ") + e.what());
    } catch (const std::logic_error&) {  // std::stoi and friends
        throw json_report_error("a benchmark name without a size");
    }
    return results;
}

}  // namespace ostrivane
