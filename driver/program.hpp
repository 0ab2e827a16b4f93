#pragma once
// The program: switches in, a report out, and the exit status.

#include <ostream>
#include <span>
#include <string>

#include "driver/single_run.hpp"

namespace ostrivane {

// The text of "--help".
std::string usage_text();

// Reads the switches and runs the program: the usage text or the version,
// or else the plan once here (run_single) or in fresh processes
// (run_repeated); returns the exit status. A bad switch is one line on `err`
// and status 2, with nothing run. Each ignored argument that looks like a
// switch is one line on `err`, and the run goes on as without it.
int run_command_line(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
                     bool err_is_terminal = false);

}  // namespace ostrivane
