#include "driver/single_run.hpp"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <ios>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "driver/failed_write.hpp"
#include "driver/options.hpp"
#include "driver/repeat.hpp"
#include "driver/sizes.hpp"
#include "driver/run_estimate.hpp"
#include "driver/sources.hpp"
#include "driver/whole_run.hpp"
#include "library/fast_kernels.hpp"
#include "platform/interrupt.hpp"
#include "platform/machine.hpp"
#include "platform/terminal.hpp"
#include "report/failed_rounds.hpp"
#include "report/run_warnings.hpp"
#include "utility/printable.hpp"

namespace ostrivane {

namespace {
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

// Whether the data differs from what the "/repeat:" run this process belongs
// to read first.
bool differs_from_the_runs(const opened_data& data) {
    const char* const expected = std::getenv(repeat_data_variable);
    if (expected == nullptr) return false;
    const std::uint64_t mine = data.fingerprint();
    if (mine == 0) return false;
    std::uint64_t fingerprint = 0;
    const char* const end = expected + std::strlen(expected);
    const auto [rest, error] = std::from_chars(expected, end, fingerprint, 16);
    return error != std::errc{} || rest != end || fingerprint != mine;
}

}  // namespace

source_request data_request(const run_plan& plan) {
    source_request request{.most_bytes = data_bytes_used(plan.sizes)};
    if (plan.sizes_with_data) request.most_bytes = std::max(request.most_bytes, largest_buffer_bytes + 1);
    if (const std::uint64_t available = available_memory_bytes(); available != 0)
        request.memory_budget = memory_for_data(available, plan.sizes, plan.sizes_with_data);
    return request;
}

int run_single(const run_plan& plan, std::ostream& out, std::ostream& err, bool err_is_terminal) {
    const run_surroundings around{.status = err_is_terminal ? &err : nullptr,
                                  .status_columns = err_is_terminal ? terminal_columns(STDERR_FILENO) : 0};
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
        run_plan run = plan;
        try {
            data.emplace(open_data(plan.source, data_request(plan)));
            if (differs_from_the_runs(*data)) return changed_data_status;
            run.sizes = sizes_for_data(plan.sizes, plan.sizes_with_data, data->naming.extent);
        } catch (const data_switch_error& e) {
            err << "ostrivane: " << e.what() << std::endl;
            return 2;
        } catch (const stopped_while_waiting&) {
            err << "ostrivane: stopped by " << signal_name(interrupt_signal())
                << " while reading the data; nothing was measured" << std::endl;
            return 128 + interrupt_signal();
        }
        say_if_long(err, estimated_run_length<always_methods, atomic_methods, fast_methods>(run, max_threads, data->source));
        results = run_whole_plan(out, run, max_threads, *data, with_load);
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

}  // namespace ostrivane
