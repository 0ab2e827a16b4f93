#pragma once
// How long a plan's run will take, said ahead when it is long.

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "counters/method_list.hpp"
#include "data/source_ref.hpp"
#include "driver/chosen_methods.hpp"
#include "driver/run_plan.hpp"
#include "measure/run_length.hpp"

namespace ostrivane {

// About how long the run of `plan` takes (probe_run_length). A plan that
// cannot be long, with no shared-counter row and at most four times the
// bytes of a default run, is not probed and has none.
template <class Always, class Atomic, class Fast>
std::optional<std::chrono::duration<double>> estimated_run_length(const run_plan& plan, int max_threads,
                                                                  source_ref source) {
    const chosen_methods<Always, Atomic, Fast> methods(plan);
    const std::vector<int> teams = plan.team_sizes(max_threads);
    std::uint64_t rows = 0, default_rows = 0;
    bool shared_counters = false;
    methods.for_each([&]<counting_method M>() { ++rows, shared_counters = shared_counters || listed_in<M, Atomic>; });
    for_each_method(Always{}, [&]<counting_method>() { ++default_rows; });
    const size_plan& sizes = plan.sizes;
    if (sizes.sizes.empty() ||
        (!shared_counters && rows * teams.size() * sizes.total() <= 4 * default_rows * default_sizes.total()))
        return std::nullopt;
    return probe_run_length(methods, sizes.sizes, teams, plan.teams.has_value(), source);
}

// Says on `err`, before the first count, that a run of `length` will be
// long and about how long; nothing for a short one or none.
void say_if_long(std::ostream& err, std::optional<std::chrono::duration<double>> length);

}  // namespace ostrivane
