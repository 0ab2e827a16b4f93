#include "driver/whole_run.hpp"

#include <cstdio>


#include "measure/start_state.hpp"
#include "library/fast_kernels.hpp"
#include "instruments/core_probe.hpp"
#include "platform/interrupt.hpp"
#include "platform/machine.hpp"
#include "instruments/round_trip.hpp"

namespace ostrivane {

template run_results run_whole_plan<always_methods, atomic_methods, steady_ticks, fast_methods>(
    std::ostream&, const run_plan&, int, const opened_data&, const run_surroundings&);

namespace {
// A run this long or longer is said ahead, with its length.
constexpr std::chrono::minutes long_run{5};

// "about 40 seconds", "about 31 minutes", "about 2.5 hours".
std::string about(std::chrono::duration<double> length) {
    const double s = length.count();
    char text[48];
    if (s < 90) {
        std::snprintf(text, sizeof text, "about %.0f seconds", s);
    } else if (s < 90 * 60) {
        std::snprintf(text, sizeof text, "about %.0f minutes", s / 60);
    } else {
        std::snprintf(text, sizeof text, "about %.1f hours", s / 3600);
    }
    return text;
}
}  // namespace

void say_if_long(std::ostream& err, std::optional<std::chrono::duration<double>> length) {
    if (length && *length >= long_run && interrupt_signal() == 0)
        err << "ostrivane: this run takes " << about(*length)
            << " (by one short round of each method); Ctrl-C stops it and keeps what was measured" << std::endl;
}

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
