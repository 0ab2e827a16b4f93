#include "driver/repeat.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "driver/run_plan.hpp"
#include "platform/interrupt.hpp"
#include "report/statistics.hpp"

extern char** environ;

namespace ostrivane {

namespace {
using json = nlohmann::ordered_json;

// How often the wait for a process looks for a request to stop, to pass it on.
constexpr int stop_poll_ms = 100;

// What one process gave: its JSON document, and how it ended.
struct process_run {
    json document;
    int status = 0;  // exit status, or -1 when ended by a signal
    int signal = 0;
};

process_run run_process(const std::vector<std::string>& arguments, std::ostream& err) {
    process_run result;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        err << "ostrivane: cannot start a process of the run" << std::endl;
        return {json(), 1, 0};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A group of its own, so that a Ctrl-C reaches it once, from this process.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const std::string self = "/proc/self/exe";
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        err << "ostrivane: cannot start a process of the run" << std::endl;
        return {json(), 1, 0};
    }
    std::string text;
    bool passed_on = false;
    for (;;) {
        if (!passed_on && interrupt_signal() != 0) {
            kill(pid, interrupt_signal());
            passed_on = true;
        }
        pollfd ready{pipe_fds[0], POLLIN, 0};
        if (poll(&ready, 1, stop_poll_ms) <= 0) continue;
        char chunk[1 << 16];
        const ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.document = json::parse(text, nullptr, false);  // discarded (not an object) when cut
    return result;
}

// One row of the report over every process.
struct pooled_row {
    std::string run_name, label;
    std::uint64_t size = 0;
    int team = 1;
    std::vector<std::vector<json>> processes;  // the iterations of each process, in order
};

// "parallel/sse3/1048576/threads:2": label, size and team (the process's when not named).
void split_name(const std::string& run_name, int process_team, pooled_row& row) {
    std::string_view rest = run_name;
    row.team = process_team;
    std::size_t slash = rest.rfind('/');
    if (slash != std::string_view::npos && rest.substr(slash + 1).starts_with("threads:")) {
        row.team = std::stoi(std::string(rest.substr(slash + 1 + 8)));
        rest = rest.substr(0, slash);
        slash = rest.rfind('/');
    }
    row.size = std::stoull(std::string(rest.substr(slash + 1)));
    row.label = std::string(rest.substr(0, slash));
}

// A process's figure of a row: the trimmed mean of its rounds, as the text
// report writes it; none for a row it did not finish.
std::optional<double> process_figure(const std::vector<json>& iterations) {
    if (iterations.size() != static_cast<std::size_t>(rounds)) return std::nullopt;
    round_times times{};
    for (std::size_t i = 0; i < times.size(); ++i) times[i] = iterations[i].at("real_time").get<double>() * 1e-9;
    return trimmed_mean(times);
}

std::optional<process_spread> row_spread(const pooled_row& row) {
    std::vector<double> figures;
    for (const auto& p : row.processes)
        if (const auto f = process_figure(p)) figures.push_back(*f);
    if (figures.empty()) return std::nullopt;
    return spread_of(std::move(figures));
}

struct pooled_run {
    std::vector<pooled_row> rows;
    std::vector<int> teams;  // in run order
    std::optional<round_trip_range> round_trips;  // over the processes; the median theirs
    std::vector<double> round_trip_medians;
    int processes = 0;
    bool interrupted = false;
};

void pool(pooled_run& run, const json& document, int process) {
    const json& context = document.at("context");
    const int team = context.value("ostrivane_max_threads", 1);
    if (context.value("interrupted", false)) run.interrupted = true;
    if (const auto& trips = context.value("ostrivane_round_trip_ns", json::object());
        trips.value("min", json()).is_number() || !trips.value("outliers", json::array()).empty()) {
        if (!run.round_trips) run.round_trips.emplace();
        round_trip_range& all = *run.round_trips;
        for (const json& o : trips.value("outliers", json::array())) all.outliers_ns.push_back(o.get<double>());
        if (trips["min"].is_number()) {
            const double lo = trips["min"].get<double>(), hi = trips["max"].get<double>();
            all.min_ns = all.any_kept() ? std::min(all.min_ns, lo) : lo;
            all.max_ns = std::max(all.max_ns, hi);
            run.round_trip_medians.push_back(trips.value("median", (lo + hi) / 2));
            all.median_ns = median_of(run.round_trip_medians);
        }
    }
    for (const json& b : document.at("benchmarks")) {
        if (b.at("run_type") != "iteration") continue;
        const std::string run_name = b.at("run_name");
        auto at = std::find_if(run.rows.begin(), run.rows.end(), [&](const pooled_row& r) { return r.run_name == run_name; });
        if (at == run.rows.end()) {
            pooled_row row;
            row.run_name = run_name;
            split_name(run_name, team, row);
            if (std::find(run.teams.begin(), run.teams.end(), row.team) == run.teams.end()) run.teams.push_back(row.team);
            run.rows.push_back(std::move(row));
            at = run.rows.end() - 1;
        }
        at->processes.resize(static_cast<std::size_t>(process));
        at->processes[static_cast<std::size_t>(process - 1)].push_back(b);
    }
    run.processes = process;
}

void write_text(std::ostream& out, const options& opts, const pooled_run& run, const run_info& data) {
    const text_style style{.terse = opts.terse, .full_listing = opts.full_listing};
    for (const int team : run.teams) {
        run_info info = data;
        info.max_threads = team;
        write_banner(out, style, info);
        if (!style.terse) {
            out << "\n processes: " << run.processes;
            if (const auto& trips = run.round_trips) {
                out << "\n round trip: ";
                if (trips->any_kept())
                    out << std::lround(trips->min_ns) << " to " << std::lround(trips->max_ns) << " ns, median "
                        << std::lround(trips->median_ns) << " ns";
                if (const std::size_t n = trips->outliers_ns.size(); n > 0)
                    out << (trips->any_kept() ? "; " : "") << n << (n == 1 ? " pair" : " pairs")
                        << " waited for the scheduler, up to "
                        << std::lround(*std::max_element(trips->outliers_ns.begin(), trips->outliers_ns.end()))
                        << " ns";
            }
        }
        std::uint64_t size = 0;
        bool open = false;
        for (const pooled_row& row : run.rows) {
            if (row.team != team) continue;
            if (!open || row.size != size) {
                if (open) out << std::endl;
                size = row.size;
                write_size_header(out, style, size);
                open = true;
            }
            if (!style.terse) out << row.label << ":\t";
            for (const auto& p : row.processes)
                for (const json& b : p)
                    if (b.value("verified", json(true)) == json(false)) out << failed_marker;
            const std::optional<process_spread> s = row_spread(row);
            if (!s) {
                out << interrupted_marker << std::endl;
                continue;
            }
            out << s->median;
            if (s->unstable()) out << ' ' << unstable_marker;
            if (style.full_listing) out << " (" << s->lowest << " to " << s->highest << ", " << s->ratio() << ")";
            out << std::endl;
        }
        if (open) out << std::endl;
    }
}

void write_csv(std::ostream& out, const pooled_run& run, const std::string& data_column) {
    out << csv_header_with_process << csv_line_end;
    for (const pooled_row& row : run.rows)
        for (std::size_t p = 0; p < row.processes.size(); ++p)
            for (const json& b : row.processes[p]) {
                const json& verified = b.at("verified");
                write_csv_row(out, row.size, row.label, b.at("threads").get<int>(), data_column,
                              b.at("repetition_index").get<int>() + 1, b.at("real_time").get<double>() * 1e-9,
                              verified.is_boolean() ? std::optional<bool>(verified.get<bool>()) : std::nullopt,
                              static_cast<int>(p + 1));
            }
}

void write_json(std::ostream& out, const pooled_run& run, const json& first_context) {
    json document;
    document["context"] = first_context;
    document["context"]["ostrivane_repeat"] = run.processes;
    const std::optional<round_trip_range>& trips = run.round_trips;
    const auto kept = [&](double round_trip_range::*figure) {
        return trips && trips->any_kept() ? json(*trips.*figure) : json(nullptr);
    };
    document["context"]["ostrivane_round_trip_ns"] = {
        {"min", kept(&round_trip_range::min_ns)},
        {"max", kept(&round_trip_range::max_ns)},
        {"median", kept(&round_trip_range::median_ns)},
        {"outliers", trips ? json(trips->outliers_ns) : json::array()}};
    if (run.interrupted) document["context"]["interrupted"] = true;
    json benchmarks = json::array();
    std::map<std::string, int> instances;
    std::vector<std::string> families;
    for (const pooled_row& row : run.rows) {
        const auto known = std::find(families.begin(), families.end(), row.label);
        const int family = static_cast<int>(known - families.begin());
        if (known == families.end()) families.push_back(row.label);
        const int instance = instances[row.label]++;
        std::vector<double> real, cpu, rate;
        int index = 0, threads = 1;
        bool all_verified = true, checked = false;
        for (std::size_t p = 0; p < row.processes.size(); ++p)
            for (json b : row.processes[p]) {
                b["family_index"] = family;
                b["per_family_instance_index"] = instance;
                b["repetitions"] = rounds * run.processes;
                b["repetition_index"] = index++;
                b["ostrivane_process"] = static_cast<int>(p + 1);
                real.push_back(b.at("real_time").get<double>());
                cpu.push_back(b.at("cpu_time").get<double>());
                rate.push_back(b.at("bytes_per_second").get<double>());
                threads = b.at("threads").get<int>();
                if (b.at("verified").is_boolean()) {
                    checked = true;
                    all_verified = all_verified && b.at("verified").get<bool>();
                }
                benchmarks.push_back(std::move(b));
            }
        const std::optional<process_spread> s = row_spread(row);
        auto aggregate = [&](const char* what, auto statistic) {
            json a = {{"name", row.run_name + "_" + what}, {"family_index", family}, {"per_family_instance_index", instance},
                      {"run_name", row.run_name}, {"run_type", "aggregate"}, {"repetitions", rounds * run.processes},
                      {"threads", threads}, {"aggregate_name", what},
                      {"aggregate_unit", std::string_view(what) == "cv" ? "percentage" : "time"}, {"iterations", 1},
                      {"real_time", statistic(real)}, {"cpu_time", statistic(cpu)}, {"time_unit", "ns"},
                      {"bytes_per_second", statistic(rate)}, {"verified", checked ? json(all_verified) : json(nullptr)}};
            // Across the processes: the lowest and highest of each one's
            // figure (the trimmed mean of its rounds), in ns.
            if (s) {
                a["ostrivane_process_min"] = s->lowest * 1e9;
                a["ostrivane_process_max"] = s->highest * 1e9;
                a["ostrivane_process_ratio"] = s->ratio();
            }
            benchmarks.push_back(std::move(a));
        };
        aggregate("mean", mean_of);
        aggregate("median", median_of);
        aggregate("stddev", stddev_of);
        aggregate("cv", cv_of);
    }
    document["benchmarks"] = std::move(benchmarks);
    out << document.dump(2) << '\n';
}
}  // namespace

std::vector<std::string> process_arguments(std::span<const std::string> arguments) {
    std::vector<std::string> kept;
    for (const std::string& a : arguments) {
        if (std::string_view(a).starts_with(repeat_switch_prefix) || a == csv_switch || a == json_switch) continue;
        kept.push_back(a);
    }
    kept.emplace_back(json_switch);
    return kept;
}

int run_repeated(const options& opts, std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
    if (opts.file && *opts.file == standard_input_path) {
        err << "ostrivane: /repeat: cannot read standard input once for every process; give a file" << std::endl;
        return 2;
    }
    const std::vector<std::string> child_arguments = process_arguments(arguments);
    const interrupt_requests stop_requests;
    pooled_run run;
    json first_context;
    int status = 0;
    for (int process = 1; process <= opts.repeat && status == 0; ++process) {
        if (const int sig = interrupt_signal(); sig != 0) {
            status = 128 + sig;
            err << "ostrivane: stopped by a signal before process " << process << " of " << opts.repeat << std::endl;
            break;
        }
        const process_run p = run_process(child_arguments, err);
        const bool whole = p.document.is_object() && p.document.contains("benchmarks");
        if (whole) {
            if (process == 1) first_context = p.document.at("context");
            pool(run, p.document, process);
        }
        if (p.status == 0) continue;
        status = p.signal != 0 ? 1 : p.status;
        err << "ostrivane: process " << process << " of " << opts.repeat << " ended ";
        if (p.signal != 0) {
            err << "by signal " << p.signal;
        } else {
            err << "with status " << p.status;
        }
        err << "; the report holds " << run.processes << (run.processes == 1 ? " process" : " processes") << std::endl;
    }
    if (run.processes == 0) return status != 0 ? status : 1;
    // The data as each process names it.
    const run_info data =
        opts.file ? run_info{1, *opts.file, "file:" + *opts.file, true} : describe(generator_source{opts.shape}, 1);
    try {
        out.exceptions(std::ios::badbit | std::ios::failbit);
        switch (opts.format) {
            case output_format::text: write_text(out, opts, run, data); break;
            case output_format::csv: write_csv(out, run, data.data_column); break;
            case output_format::json: write_json(out, run, first_context); break;
        }
        out.flush();
        out.exceptions(std::ios::goodbit);
    } catch (const std::ios_base::failure&) {
        out.exceptions(std::ios::goodbit);
        err << "ostrivane: cannot write the report to standard output" << std::endl;
        return 1;
    }
    std::size_t unstable = 0, figured = 0;
    for (const pooled_row& row : run.rows)
        if (const auto s = row_spread(row)) {
            ++figured;
            if (s->unstable()) ++unstable;
        }
    if (unstable > 0)
        err << "ostrivane: " << unstable << " of " << figured << " rows were unstable: their processes' figures lay "
            << "more than " << unstable_ratio << " times apart, so each such figure is a median of levels, not one level"
            << std::endl;
    return status;
}

}  // namespace ostrivane
