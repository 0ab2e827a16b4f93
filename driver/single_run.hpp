#pragma once
// A plan run once, in this process: the runtime's team and the kernel
// checked, the data opened, the whole plan run, and the exit status.

#include <ostream>

#include "data/data_switch.hpp"
#include "driver/run_plan.hpp"

namespace ostrivane {

// What a run asks of its data source: every byte its largest series reads
// (a "/sizes:file" run the whole file, and one byte more), within the memory
// left for it.
source_request data_request(const run_plan& plan);

// The exit status of a run that wrote its whole report while some rounds
// failed their check; 1 is a run that could not finish, 2 a bad switch or
// setting.
inline constexpr int failed_check_status = 3;

// Writes the report of `plan` to `out` with the runtime's thread count and
// returns the exit status. A buffer that cannot be allocated, a report that
// cannot be written or any other fault ends the run with one line on `err`
// and status 1; a data file that gives no data or a team the runtime cannot
// have, with one line and status 2, nothing run. A report whose rounds failed
// is written whole, then one line names them, with failed_check_status. On
// SIGINT or SIGTERM the run counts no more, writes what it did whole, says
// so in one line and returns 128 + the signal (130, 143).
// With err_is_terminal, a progress line is kept on `err` while the run goes on.
int run_single(const run_plan& plan, std::ostream& out, std::ostream& err, bool err_is_terminal = false);

}  // namespace ostrivane
