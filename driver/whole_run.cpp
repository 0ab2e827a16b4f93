#include "driver/whole_run.hpp"

namespace ostrivane {

template run_results run_whole_plan<always_methods, atomic_methods, steady_ticks, fast_methods>(
    std::ostream&, const run_plan&, int, const opened_data&, const run_surroundings&);

}  // namespace ostrivane
