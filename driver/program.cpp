#include "driver/program.hpp"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <ios>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "driver/failed_write.hpp"
#include "driver/repeat.hpp"
#include "driver/run_plan.hpp"
#include "counters/fast_counter.hpp"
#include "platform/interrupt.hpp"
#include "platform/machine.hpp"
#include "platform/printable.hpp"
#include "platform/terminal.hpp"

namespace ostrivane {

namespace {
const char* const usage_head =
    "usage: ostrivane [switch ...]\n"
    "Counts byte values into a 256-bin histogram with each method, times twelve rounds\n"
    "of fresh buffers at every size and checks every count.\n"
    "  /full               the ten middle round times instead of their mean\n"
    "  /atomic             add the shared-counter methods (a run of minutes)\n"
    "  /terse              numbers only, without labels or banner text\n"
    "  /fast               add fast, parallel/fast, read and parallel/read\n"
    "  /cycles             each figure's cycles per byte and the core's share\n"
    "  /interleave         the rounds of one size's methods interleaved, shuffled\n";
const char* const usage_tail =
    "  /threads:LIST       the whole run once per team size: 1,2,4 or all\n"
    "  /methods:LIST       only these rows, by label: sse3,fast,parallel/fast\n"
    "  /sizes:LIST         these buffer sizes in MiB, 1 to 2047: 128,4\n"
    "  /repeat:N           the whole run in N fresh processes (2 to 100), their median\n"
    "  /help, --help, -h   this text\n"
    "  --version           the name and version\n"
    "On a quiet 15-core x86-64 server (Zen 5) a default run takes about 10 seconds,\n"
    "/fast about 15; a busy machine takes longer, and /atomic adds minutes.\n";

// The first team OMP_NUM_THREADS asks for, when it is a number (at most
// UINT64_MAX): read here and not from the runtime, since GCC's wraps a number
// past what an int holds to zero or less, but LLVM's clamps it to a team it
// can give and only warns.
std::optional<std::uint64_t> team_in_environment() {
    const char* const value = std::getenv("OMP_NUM_THREADS");
    if (value == nullptr) return std::nullopt;
    const char* const end = value + std::strlen(value);
    const auto skip_spaces = [end](const char* p) {
        while (p != end && std::isspace(static_cast<unsigned char>(*p))) ++p;
        return p;
    };
    std::uint64_t team = 0;
    const auto [rest, error] = std::from_chars(skip_spaces(value), end, team);
    if (error == std::errc::invalid_argument) return std::nullopt;
    if (error == std::errc::result_out_of_range) team = UINT64_MAX;
    const char* const after = skip_spaces(rest);
    if (after != end && *after != ',') return std::nullopt;  // not a number: the runtime's to judge
    return team;
}

// "about 40 seconds", "about 31 minutes", "about 2.5 hours".
std::string about(std::chrono::duration<double> length) {
    const double s = length.count();
    char text[48];
    if (s < 90) {
        std::snprintf(text, sizeof text, "about %.0f seconds", s);
    } else if (s < 90 * 60) {
        std::snprintf(text, sizeof text, "about %.0f minutes", s / 60);
    } else {
        std::snprintf(text, sizeof text, "about %.1f hours", s / 3600);
    }
    return text;
}

// Says, before the first count, that a run will be long and about how long.
template <data_source Source>
void say_if_long(std::ostream& err, const options& opts, int max_threads, const size_plan& sizes, const Source& source) {
    const auto length = estimated_run_length<always_methods, atomic_methods, fast_methods>(opts, max_threads, sizes, source);
    if (length && *length >= long_run && interrupt_signal() == 0)
        err << "ostrivane: this run takes " << about(*length)
            << " (by one short round of each method); Ctrl-C stops it and keeps what was measured" << std::endl;
}
}  // namespace

std::string usage_text() {
    // The lines of the switches, each explained from the 23rd column.
    const auto line = [](std::string_view switches, std::string_view what) {
        std::string text = "  " + std::string(switches);
        text.resize(std::max<std::size_t>(text.size() + 1, 22), ' ');
        return text + std::string(what) + "\n";
    };
    std::string choices;
    for (const report_format& f : report_formats)
        if (!f.switch_name.empty()) choices += line(f.switch_name, f.usage);
    for (const data_source_kind& k : data_sources) choices += line(std::string(k.switch_prefix) + std::string(k.value_name), k.usage);
    return usage_head + choices + usage_tail;
}

int run_program(const options& opts, std::ostream& out, std::ostream& err, bool err_is_terminal) {
    const run_surroundings around{.status = err_is_terminal ? &err : nullptr,
                                  .status_columns = err_is_terminal ? terminal_columns(STDERR_FILENO) : 0};
    if (opts.help || opts.version) {
        out << (opts.help ? usage_text() : "ostrivane " OSTRIVANE_VERSION "\n") << std::flush;
        return out ? 0 : 1;
    }
    // No team is larger than a team list may ask for.
    const auto refuse_team = [&](auto team) {
        err << "ostrivane: OMP_NUM_THREADS gives a team of " << team << " threads; it must be 1 to " << max_team_size
            << std::endl;
        return 2;
    };
    // Checked before the runtime starts, which would warn about the same
    // number in its own words.
    if (const std::optional<std::uint64_t> asked = team_in_environment(); asked && *asked > max_team_size)
        return refuse_team(*asked);
    // The runtime's team, read once.
    const int max_threads = omp_get_max_threads();
    if (max_threads < 1 || max_threads > max_team_size) return refuse_team(max_threads);
    // The kernel "fast" uses is chosen here (by name, from what was measured
    // on this CPU, or by a short measurement), so that no timed count makes
    // the choice.
    if (const std::string_view error = kernel_variable_error(); !error.empty()) {
        err << "ostrivane: " << printable(error) << std::endl;
        return 2;
    }
    const size_plan sizes = sizes_for(opts);
    const cpu_load_meter load;
    run_surroundings with_load = around;
    with_load.load = &load;
    run_results results;
    const interrupt_requests stop_requests;
    status_line_on_stderr(around.status != nullptr);
    try {
        // Stop at the first write that fails instead of finishing a report nobody gets.
        const throw_on_failed_write guard(out);
        // Opened before the banner, so that a source that gives no data runs nothing.
        std::optional<opened_data> data;
        try {
            source_request request{.most_bytes = data_bytes_used(sizes)};
            // What the machine can hold besides the one buffer a round counts.
            const std::uint64_t available = available_memory_bytes(), buffer = sizes.largest();
            if (available != 0) request.memory_budget = available - std::min(available, buffer);
            data.emplace(open_data(opts.data, request));
        } catch (const data_switch_error& e) {
            err << "ostrivane: " << e.what() << std::endl;
            return 2;
        } catch (const stopped_while_waiting&) {
            err << "ostrivane: stopped by " << signal_name(interrupt_signal())
                << " while reading the data; nothing was measured" << std::endl;
            return 128 + interrupt_signal();
        }
        say_if_long(err, opts, max_threads, sizes, data->source);
        results = run_plan(out, opts, max_threads, sizes, data->source, data->naming, with_load);
        out.flush();
    } catch (const allocation_error& e) {
        err << "ostrivane: cannot allocate a buffer of " << e.bytes() << " bytes" << std::endl;
        return 1;
    } catch (const std::bad_alloc&) {
        // Smaller allocations than a buffer (thread pools, tables) can fail too.
        err << "ostrivane: out of memory" << std::endl;
        return 1;
    } catch (const std::ios_base::failure&) {
        err << "ostrivane: cannot write the report to standard output" << std::endl;
        return 1;
    } catch (const std::exception& e) {
        err << "ostrivane: " << printable(e.what()) << std::endl;
        return 1;
    }
    // A process of a "/repeat:" run leaves the warning to the run, which says it once.
    if (std::getenv(repeat_process_variable) == nullptr) {
        warn_of_busy_machine(err, results.context.others_busy_cores);
        warn_of_shared_cores(err, results);
    }
    const std::uint64_t failed = failed_rounds(results);
    if (failed > 0) err << "ostrivane: " << failed_rounds_summary(results) << std::endl;
    if (results.context.interrupted) {
        const int sig = interrupt_signal();
        err << "ostrivane: stopped by " << signal_name(sig) << "; the report holds the rounds that were done" << std::endl;
        return 128 + sig;
    }
    return failed > 0 ? failed_check_status : 0;
}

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
    err << "ostrivane: " << shared << (shared == 1 ? " row" : " rows") << " counted on a shared core: the share "
        << (shared == 1 ? "its" : "their") << " threads had of it fell more than " << shared_core_drop * 100
        << "% below the best seen (" << best.vector << ' ' << results.context.core_share_set << " operations and "
        << best.scalar << " scalar adds per cycle), so " << (shared == 1 ? "its figure is" : "their figures are")
        << " slower than the method" << std::endl;
    err.precision(saved);
}

int run_command_line(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
                     bool err_is_terminal) {
    options opts;
    try {
        opts = parse_options(arguments);
    } catch (const option_error& e) {
        err << "ostrivane: " << e.what() << std::endl;
        return 2;
    }
    for (const std::string& line : ignored_switches(arguments)) err << "ostrivane: " << line << std::endl;
    if (opts.repeat > 0 && !opts.help && !opts.version) return run_repeated(opts, arguments, out, err);
    return run_program(opts, out, err, err_is_terminal);
}

}  // namespace ostrivane
