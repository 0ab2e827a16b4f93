#include "measure/start_state.hpp"

#include <omp.h>

namespace ostrivane {

void wake_team() {
    // The region must do something: the compiler drops an empty one, and
    // with it the wake-up.
    int team = 0;
#pragma omp parallel default(none) shared(team)
    {
        if (omp_get_thread_num() == 0) team = omp_get_num_threads();
    }
    asm volatile("" : : "r"(team));
}

}  // namespace ostrivane
