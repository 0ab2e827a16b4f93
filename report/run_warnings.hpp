#pragma once
// The lines on standard error that warn, at a run's end, that its figures
// are less sure than they look, whatever format it wrote.

#include <ostream>

#include "measure/results.hpp"

namespace ostrivane {

// Says that other processes kept the machine busy, when they kept more than
// busy_cores_warning cores busy.
void warn_of_busy_machine(std::ostream& err, double others_busy_cores);

// Says that some rows counted on a shared core, when any did.
void warn_of_shared_cores(std::ostream& err, const run_results& results);

// Says how many rows' processes lay more than unstable_ratio apart, if any.
void warn_of_unstable_rows(std::ostream& err, const run_results& results);

}  // namespace ostrivane
