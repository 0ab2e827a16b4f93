#pragma once
// The program: switches in, a report out, and the exit status.

#include <ostream>
#include <span>
#include <string>

#include "driver/options.hpp"

namespace ostrivane {

// The text of "--help".
std::string usage_text();

// The exit status of a run that wrote its whole report while some rounds
// failed their check; 1 is a run that could not finish, 2 a bad switch or
// setting.
inline constexpr int failed_check_status = 3;

// Writes the usage text or the version for `plan`, or else the report to `out` with the runtime's thread count and
// returns the exit status. A buffer that cannot be allocated, a report that
// cannot be written or any other fault ends the run with one line on `err`
// and status 1; a data file that gives no data or a team the runtime cannot
// have, with one line and status 2, nothing run. A report whose rounds failed
// is written whole, then one line names them, with failed_check_status. On
// SIGINT or SIGTERM the run counts no more, writes what it did whole, says
// so in one line and returns 128 + the signal (130, 143).
// With err_is_terminal, a progress line is kept on `err` while the run goes on.
int run_program(const run_plan& plan, std::ostream& out, std::ostream& err, bool err_is_terminal = false);

// Reads the switches and runs the program; a bad switch is one line on `err`
// and status 2, with nothing run. Each ignored argument that looks like a
// switch is one line on `err`, and the run goes on as without it.
int run_command_line(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
                     bool err_is_terminal = false);

}  // namespace ostrivane
