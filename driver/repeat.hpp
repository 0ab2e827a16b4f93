#pragma once
// "/repeat:N": the whole plan in N fresh processes of this executable, one
// after another, and one report of them all.

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "driver/options.hpp"

namespace ostrivane {

// The arguments of each process: those given, less "/repeat:" and the
// format switches, and "/json", which the parent reads back.
std::vector<std::string> process_arguments(std::span<const std::string> arguments);

// Runs `opts.repeat` processes of /proc/self/exe with process_arguments(),
// reading each one's JSON through a pipe (their standard error is this
// process's), and writes one report in the format `opts` asks for: per row
// the median over the processes of each one's figure, and the spread. A
// process that fails (its status, a signal) ends the series there: one line
// says so, and the report holds every process done. SIGINT or SIGTERM to
// this process reaches the running one. Returns the exit status.
int run_repeated(const options& opts, std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

}  // namespace ostrivane
