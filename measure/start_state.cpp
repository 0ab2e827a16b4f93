#include "measure/start_state.hpp"

#include <omp.h>

#include <vector>

#include "instruments/cpu_placement.hpp"

namespace ostrivane {

namespace {
// Each try costs at most a scheduler slice; two or three were always enough.
constexpr int team_placement_tries = 8;
}  // namespace

void wake_team() {
    // Woken from a long sleep, two workers were now and then put on one CPU.
    // The one that runs first then spins at the next barrier while the other
    // waits for it to be preempted: a count of 0.1 ms took 8 ms. So a worker
    // that shares its CPU with an earlier member of the team moves to a CPU
    // no member holds, and the region runs again until none had to. The
    // calling thread never moves: its caches hold the fresh buffer.
    std::vector<int> cpus(static_cast<std::size_t>(omp_get_max_threads()), -1);
    for (int attempt = 0; attempt < team_placement_tries; ++attempt) {
        bool moved = false;
#pragma omp parallel default(none) shared(cpus, moved)
        {
            const int t = omp_get_thread_num();
            const std::span<int> team(cpus.data(), static_cast<std::size_t>(omp_get_num_threads()));
            team[static_cast<std::size_t>(t)] = current_cpu();
#pragma omp barrier
            if (shares_cpu_with_earlier(team, t) && move_off_cpus(team)) {
#pragma omp atomic write
                moved = true;
            }
        }
        if (!moved) return;
    }
}

}  // namespace ostrivane
