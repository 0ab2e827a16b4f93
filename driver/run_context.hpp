#pragma once
// What a run's report records besides its rows: the machine before the first
// count, and what only the run's end can say.

#include "data/data_naming.hpp"
#include "driver/run_plan.hpp"
#include "instruments/cpu_load.hpp"
#include "measure/results.hpp"

namespace ostrivane {

// The context of a run, but for what only its end can say: the machine as
// it is before the first count, asked the same way whatever the format.
run_context context_before_run(const run_plan& plan, int max_threads, const data_naming& data);

// Completes the context once the counts are done: the date, the load others
// put on the machine, and how far apart the team's CPUs lie, measured now so
// that it cannot change the state any count starts from.
void complete_context(run_context& context, const cpu_load_meter* load);

}  // namespace ostrivane
