#include "driver/repeat.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <ios>
#include <memory>
#include <string>

#include "driver/failed_write.hpp"
#include "driver/formats.hpp"
#include "driver/single_run.hpp"
#include "driver/sources.hpp"
#include "measure/results.hpp"
#include "measure/run_loop.hpp"
#include "platform/child_process.hpp"
#include "platform/interrupt.hpp"
#include "utility/printable.hpp"
#include "report/json_reader.hpp"
#include "report/run_warnings.hpp"

namespace ostrivane {

int run_repeated(const run_plan& plan, std::ostream& out, std::ostream& err) {
    const data_source_kind& source = data_source_for(plan.source.switch_prefix);
    if (const std::string refusal = source.repeat_refusal(plan.source.value); !refusal.empty()) {
        err << "ostrivane: /repeat: " << refusal << std::endl;
        return 2;
    }
    // The data as the processes will read it, so that each counts these bytes.
    try {
        if (const std::uint64_t fingerprint = open_data(plan.source, data_request(plan)).fingerprint(); fingerprint != 0) {
            char hex[17];
            const auto written = std::to_chars(hex, hex + 16, fingerprint, 16);
            *written.ptr = '\0';
            setenv(repeat_data_variable, hex, 1);
        }
    } catch (const data_switch_error& e) {
        err << "ostrivane: " << e.what() << std::endl;
        return 2;
    }
    setenv(repeat_process_variable, "1", 1);
    const interrupt_requests stop_requests;
    run_results pooled;
    int status = 0;
    for (int process = 1; process <= plan.repeat && status == 0; ++process) {
        if (const int sig = interrupt_signal(); sig != 0) {
            status = 128 + sig;
            err << "ostrivane: stopped by a signal before process " << process << " of " << plan.repeat << std::endl;
            break;
        }
        const child_result child = run_this_program(plan.process_arguments);
        if (!child.started) {
            err << "ostrivane: cannot start a process of the run" << std::endl;
            status = 1;
            break;
        }
        try {
            pool_process(pooled, read_json_report(child.output, process));
        } catch (const json_report_error&) {
            // A process that wrote no whole report adds nothing; its status says why.
        }
        if (child.status == 0) continue;
        status = child.signal != 0 || child.status == changed_data_status ? 1 : child.status;
        err << "ostrivane: process " << process << " of " << plan.repeat << " ";
        if (child.status == changed_data_status) {
            err << "read other bytes than the run began with: " << printable(plan.source.switch_prefix)
                << printable(plan.source.value) << " changed";
        } else if (child.signal != 0) {
            err << "ended by signal " << child.signal;
        } else {
            err << "ended with status " << child.status;
        }
        const int done = pooled.context.processes;
        err << "; the report holds " << done << (done == 1 ? " process" : " processes") << std::endl;
    }
    if (pooled.context.processes == 0) return status != 0 ? status : 1;
    for (result_row& row : pooled.rows) summarize(row, pooled.context.processes);
    describe_probes(pooled.context, pooled.rows);
    // The data as each process names it, with the size the first one read.
    const data_extent extent = pooled.context.data.extent;
    pooled.context.data = source.naming_of(plan.source.value);
    pooled.context.data.extent = extent;
    run_info info{pooled.context.data};
    info.processes = pooled.context.processes;
    info.round_trips = pooled.context.round_trips;
    info.interleave_seed = pooled.context.interleave_seed;
    try {
        const throw_on_failed_write guard(out);
        const std::unique_ptr<run_listener> report = report_for(plan, out);
        replay(pooled, info, *report);
        out.flush();
    } catch (const std::ios_base::failure&) {
        err << "ostrivane: cannot write the report to standard output" << std::endl;
        return 1;
    }
    warn_of_busy_machine(err, pooled.context.others_busy_cores);
    warn_of_shared_cores(err, pooled);
    warn_of_unstable_rows(err, pooled);
    return status;
}

}  // namespace ostrivane
