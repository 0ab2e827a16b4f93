#include "report/json_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/json_report.hpp"

namespace ostrivane {

namespace {
using json = nlohmann::ordered_json;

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
        context.data.extent.bytes = c.value("ostrivane_data_bytes", std::uint64_t{0});
        context.data.extent.at_least = c.value("ostrivane_data_bytes_at_least", false);
        context.data.extent.repeats = c.value("ostrivane_data_repeats", false);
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
        if (c.contains("ostrivane_core_share_team")) {
            const json& team = c.at("ostrivane_core_share_team");
            context.team_core_share = {team.at("vector").get<double>(), team.at("scalar").get<double>()};
        }
        if (c.contains("ostrivane_probe_seconds")) {
            const json& cost = c.at("ostrivane_probe_seconds");
            context.probes_cost = {cost.at("wall").get<double>(), cost.at("cpu").get<double>()};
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
            r.iterations = b.value("iterations", 1);
            row->all_threads = b.value("ostrivane_on_every_thread", false);
            r.checked = b.at("verified").is_boolean();
            r.verified = !r.checked || b.at("verified").get<bool>();
            r.process = process;
            r.cycles_per_byte = b.value("ostrivane_cycles_per_byte", 0.0);
            r.instructions_per_byte = b.value("ostrivane_instructions_per_byte", 0.0);
            r.core_share = b.value("ostrivane_core_share", 0.0);
            r.scalar_share = b.value("ostrivane_scalar_share", 0.0);
            // Earlier reports gave a share only to the rounds of a marked row.
            r.shared_core = b.value("ostrivane_shared_core", r.core_share > 0 || r.scalar_share > 0);
            // Earlier reports gave no clock of the round's own: an estimate
            // was made from it, which gives it back; counted cycles have only
            // the process's clock, its probes' median.
            if (b.contains("ostrivane_clock_ghz"))
                r.clock_ghz = b.at("ostrivane_clock_ghz").get<double>();
            else if (r.instructions_per_byte == 0 && r.cycles_per_byte > 0 && r.seconds > 0)
                r.clock_ghz = r.cycles_per_byte * static_cast<double>(row->size) / r.seconds / 1e9;
            else if (r.instructions_per_byte > 0)
                r.clock_ghz = context.clock_ghz;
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
