#pragma once
// "/repeat:N": the whole plan in N fresh processes of this executable, one
// after another, and one report of them all.

#include <ostream>

#include "driver/run_plan.hpp"

namespace ostrivane {

// Set in the environment of every process of a "/repeat:" run, so that what
// the run says once (that the machine was busy) is not said by each process.
inline constexpr const char* repeat_process_variable = "OSTRIVANE_REPEAT_PROCESS";

// The fingerprint (data_fingerprint, in hexadecimal) of the bytes the run
// read before its first process, for a source that reads them: a process
// whose own differ ends with changed_data_status before it counts, saying
// nothing, and the run says it in one line.
inline constexpr const char* repeat_data_variable = "OSTRIVANE_REPEAT_DATA";
inline constexpr int changed_data_status = 4;

// Runs `plan.repeat` processes of this executable with the plan's process_arguments,
// reading each one's JSON back (their standard error is this process's), and
// writes one report of them all through the same formats as a single run:
// per row the median over the processes of each one's figure, and the
// spread. A process that fails (its status, a signal) ends the series there:
// one line says so, and the report holds every process done; so does a file
// that changed since the run read it (status 1). SIGINT or SIGTERM to this
// process reaches the running one. Returns the exit status.
int run_repeated(const run_plan& plan, std::ostream& out, std::ostream& err);

}  // namespace ostrivane
