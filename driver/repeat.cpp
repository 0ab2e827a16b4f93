#include "driver/repeat.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <ios>
#include <memory>
#include <string>
#include <string_view>

#include "driver/failed_write.hpp"
#include "driver/formats.hpp"
#include "driver/program.hpp"
#include "driver/run_plan.hpp"
#include "driver/sources.hpp"
#include "platform/child_process.hpp"
#include "platform/interrupt.hpp"

namespace ostrivane {

namespace {
// The rows whose processes lie too far apart, said once at the end.
void warn_of_unstable_rows(std::ostream& err, const run_results& results) {
    std::size_t unstable = 0, figured = 0;
    for (const result_row& row : results.rows)
        if (row.statistics && row.statistics->spread) {
            ++figured;
            if (row.statistics->spread->unstable()) ++unstable;
        }
    if (unstable == 0) return;
    err << "ostrivane: " << unstable << " of " << figured << (figured == 1 ? " row " : " rows ")
        << (unstable == 1 ? "was unstable: its processes' figures lay " : "were unstable: their processes' figures lay ")
        << "more than " << unstable_ratio << " times apart, so "
        << (unstable == 1 ? "such a figure" : "each such figure") << " is a median of levels, not one level"
        << std::endl;
}
}  // namespace

std::vector<std::string> process_arguments(std::span<const std::string> arguments) {
    std::vector<std::string> kept;
    for (const std::string& a : arguments) {
        const bool format = std::any_of(std::begin(report_formats), std::end(report_formats),
                                        [&](const report_format& f) { return !f.switch_name.empty() && a == f.switch_name; });
        // Arguments the program ignores stay with this process, which says so once.
        if (format || std::string_view(a).starts_with(repeat_switch_prefix) || !is_switch(a)) continue;
        kept.push_back(a);
    }
    kept.emplace_back(json_switch);
    return kept;
}

int run_repeated(const options& opts, std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
    const data_source_kind& source = data_source_for(opts.data.switch_prefix);
    if (const std::string refusal = source.repeat_refusal(opts.data.value); !refusal.empty()) {
        err << "ostrivane: /repeat: " << refusal << std::endl;
        return 2;
    }
    setenv(repeat_process_variable, "1", 1);
    const std::vector<std::string> child_arguments = process_arguments(arguments);
    const interrupt_requests stop_requests;
    run_results pooled;
    double busiest = 0;
    int status = 0;
    for (int process = 1; process <= opts.repeat && status == 0; ++process) {
        if (const int sig = interrupt_signal(); sig != 0) {
            status = 128 + sig;
            err << "ostrivane: stopped by a signal before process " << process << " of " << opts.repeat << std::endl;
            break;
        }
        const child_result child = run_this_program(child_arguments);
        if (!child.started) {
            err << "ostrivane: cannot start a process of the run" << std::endl;
            status = 1;
            break;
        }
        try {
            run_results one = read_json_report(child.output, process);
            busiest = std::max(busiest, one.context.others_busy_cores);
            pool_process(pooled, std::move(one));
        } catch (const json_report_error&) {
            // A process that wrote no whole report adds nothing; its status says why.
        }
        if (child.status == 0) continue;
        status = child.signal != 0 ? 1 : child.status;
        err << "ostrivane: process " << process << " of " << opts.repeat << " ended ";
        if (child.signal != 0) {
            err << "by signal " << child.signal;
        } else {
            err << "with status " << child.status;
        }
        const int done = pooled.context.processes;
        err << "; the report holds " << done << (done == 1 ? " process" : " processes") << std::endl;
    }
    if (pooled.context.processes == 0) return status != 0 ? status : 1;
    for (result_row& row : pooled.rows) summarize(row, pooled.context.processes);
    describe_probes(pooled.context, pooled.rows);
    // The data as each process names it.
    pooled.context.data = source.naming_of(opts.data.value);
    run_info info{pooled.context.data};
    info.processes = pooled.context.processes;
    info.round_trips = pooled.context.round_trips;
    info.interleave_seed = pooled.context.interleave_seed;
    try {
        const throw_on_failed_write guard(out);
        const std::unique_ptr<run_listener> report = report_for(opts, out);
        replay(pooled, info, *report);
        out.flush();
    } catch (const std::ios_base::failure&) {
        err << "ostrivane: cannot write the report to standard output" << std::endl;
        return 1;
    }
    warn_of_busy_machine(err, busiest);
    warn_of_shared_cores(err, pooled);
    warn_of_unstable_rows(err, pooled);
    return status;
}

}  // namespace ostrivane
