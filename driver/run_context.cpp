#include "driver/run_context.hpp"

#include <string>

#include "instruments/core_probe.hpp"
#include "instruments/round_trip.hpp"
#include "library/fast_kernels.hpp"
#include "measure/interleave.hpp"
#include "measure/start_state.hpp"
#include "platform/machine.hpp"

namespace ostrivane {

run_context context_before_run(const run_plan& plan, int max_threads, const data_naming& data) {
    run_context context;
    context.machine = describe_machine();
    context.instruction_set = std::string(best_fast_kernel().name);
    context.max_threads = max_threads;
    context.data = data;
    context.team_list = plan.teams.has_value();
    context.core_share_set = std::string(core_probe_set());
    if (plan.interleave) context.interleave_seed = default_interleave_seed;
    return context;
}

void complete_context(run_context& context, const cpu_load_meter* load) {
    context.date = local_date_now();
    context.others_busy_cores = load != nullptr ? load->others_busy_cores() : 0.0;
    // On a team placed as a count finds it: two spinning threads that the
    // system first put on one CPU took a scheduler slice (8 ms) a trip.
    wake_team();
    context.round_trips = measure_round_trips();
}

}  // namespace ostrivane
