#include "report/json_report.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include <nlohmann/json.hpp>

#include "measure/start_state.hpp"
#include "counters/fast_counter.hpp"
#include "platform/printable.hpp"
#include "report/statistics.hpp"

namespace ostrivane {

namespace {
// ISO 8601 with the offset as +hh:mm, as Google Benchmark writes it.
std::string local_date_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    const std::string date = text;
    const std::size_t minutes = date.size() - 2;
    return date.substr(0, minutes) + ":" + date.substr(minutes);
}

std::string compiler() {
#if defined(__clang__)
    return "clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown";
#endif
}

}  // namespace

json_context current_json_context(int max_threads, const cpu_load_meter* load) {
    // On a team placed as a count finds it: two spinning threads that the
    // system first put on one CPU took a scheduler slice (8 ms) a trip.
    wake_team();
    return {describe_machine(), load, max_threads, std::string(best_fast_kernel().name),
            measure_round_trips()};
}

json_report::json_report(std::ostream& out, json_context context, bool name_teams)
    : out_(out), context_(std::move(context)), name_teams_(name_teams) {}

void json_report::run_start(const run_info& info) {
    team_ = info.max_threads;
    data_ = info.data_column;
}

void json_report::method_done(const round_times&) { add_rounds(true); }

void json_report::add_rounds(bool with_aggregates) {
    std::string name = std::string(label_) + "/" + std::to_string(size_);
    if (name_teams_) name += "/threads:" + std::to_string(team_);
    const auto family_at = std::find(families_.begin(), families_.end(), label_);
    const int family = static_cast<int>(family_at - families_.begin());
    if (family_at == families_.end()) {
        families_.emplace_back(label_);
        instances_.push_back(0);
    }
    const int instance = instances_[static_cast<std::size_t>(family)]++;
    const double bytes = static_cast<double>(size_);
    std::vector<double> real, cpu, rate;
    for (const round_result& r : rounds_) {
        entry e{name, name, "", family, instance, r.round, r.threads, r.seconds * 1e9, r.cpu_seconds * 1e9,
                r.seconds > 0 ? bytes / r.seconds : 0.0, r.checked, r.verified};
        real.push_back(e.real_ns);
        cpu.push_back(e.cpu_ns);
        rate.push_back(e.bytes_per_second);
        entries_.push_back(std::move(e));
    }
    if (!with_aggregates) {
        rounds_.clear();
        return;
    }
    const int threads = rounds_.empty() ? 1 : rounds_.back().threads;
    const bool checked = std::all_of(rounds_.begin(), rounds_.end(), [](const round_result& r) { return r.checked; });
    const bool verified = std::all_of(rounds_.begin(), rounds_.end(), [](const round_result& r) { return r.verified; });
    auto aggregate = [&](const char* what, auto statistic) {
        entries_.push_back({name + "_" + what, name, what, family, instance, 0, threads, statistic(real),
                            statistic(cpu), statistic(rate), checked, verified});
    };
    aggregate("mean", mean_of);
    aggregate("median", median_of);
    aggregate("stddev", stddev_of);
    aggregate("cv", cv_of);
    rounds_.clear();
}

void json_report::finish(bool interrupted) {
    using json = nlohmann::ordered_json;
    const machine_info& m = context_.machine;
    json caches = json::array();
    for (const cache_info& c : m.caches)
        caches.push_back({{"type", c.type}, {"level", c.level}, {"size", c.size}, {"num_sharing", c.num_sharing}});
    json document;
    document["context"] = {
        {"date", local_date_now()},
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
        {"ostrivane_data", valid_utf8(data_)},
        {"ostrivane_cpu", valid_utf8(m.cpu_model)},
        {"ostrivane_max_threads", context_.max_threads},
        {"ostrivane_instruction_set", context_.instruction_set},
        {"ostrivane_compiler", compiler()},
        // CPU time others used during the run, per second: a busy machine is said.
        {"ostrivane_others_busy_cores", context_.load != nullptr ? context_.load->others_busy_cores() : 0.0},
    };
    // The cache line's round trip between the calling thread's CPU and its
    // workers': the nearest, the farthest and the middle pair, in ns, and
    // apart the pairs that waited for the scheduler.
    const std::optional<round_trip_range>& trips = context_.round_trips;
    const auto kept = [&](double round_trip_range::*figure) {
        return trips && trips->any_kept() ? json(*trips.*figure) : json(nullptr);
    };
    document["context"]["ostrivane_round_trip_ns"] = {
        {"min", kept(&round_trip_range::min_ns)},
        {"max", kept(&round_trip_range::max_ns)},
        {"median", kept(&round_trip_range::median_ns)},
        {"outliers", trips ? json(trips->outliers_ns) : json::array()}};
    if (interrupted) document["context"]["interrupted"] = true;
    if (interrupted && !rounds_.empty()) add_rounds(false);
    json benchmarks = json::array();
    for (const entry& e : entries_) {
        json b = {
            {"name", valid_utf8(e.name)},
            {"family_index", e.family},
            {"per_family_instance_index", e.instance},
            {"run_name", valid_utf8(e.run_name)},
            {"run_type", e.aggregate.empty() ? "iteration" : "aggregate"},
            {"repetitions", rounds},
            {"threads", e.threads},
        };
        if (e.aggregate.empty()) {
            b["repetition_index"] = e.repetition;
        } else {
            b["aggregate_name"] = e.aggregate;
            b["aggregate_unit"] = e.aggregate == "cv" ? "percentage" : "time";
        }
        b["iterations"] = 1;
        b["real_time"] = e.real_ns;
        b["cpu_time"] = e.cpu_ns;
        b["time_unit"] = "ns";
        b["bytes_per_second"] = e.bytes_per_second;
        // A round that had no check says so, rather than claim one.
        b["verified"] = e.checked ? json(e.verified) : json(nullptr);
        benchmarks.push_back(std::move(b));
    }
    document["benchmarks"] = std::move(benchmarks);
    out_ << document.dump(2) << '\n';
}

}  // namespace ostrivane
