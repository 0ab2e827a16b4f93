#pragma once
// The state of the process's threads at the start of every timed count.

#include <chrono>
#include <thread>

#include "counters/counting_method.hpp"
#include "instruments/thread_states.hpp"

namespace ostrivane {

// Long enough for an OpenMP runtime's spin after a region (a few
// milliseconds) even on a loaded machine; bounded, so that a runtime told to
// spin forever (OMP_WAIT_POLICY=active) still lets a run finish.
inline constexpr std::chrono::milliseconds quiet_wait_bound{200};
inline constexpr std::chrono::microseconds quiet_poll_interval{100};

// Returns true as soon as no other thread of the process runs, false once
// `bound` has passed on Clock without that.
template <class Clock = std::chrono::steady_clock>
bool wait_for_other_threads_to_block(typename Clock::duration bound = quiet_wait_bound) {
    const typename Clock::time_point deadline = Clock::now() + bound;
    for (;;) {
        if (census_other_threads().running == 0) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(quiet_poll_interval);
    }
}

// Runs the OpenMP team through a region of its own: on return every worker has
// just run, on a CPU of its own where one is free, and spins, waiting for the
// next region.
void wake_team();

// Brings the threads into the state a count of M starts from, so that its
// figure depends on M and not on what the harness did just before. The OpenMP
// runtime keeps its workers spinning for a few milliseconds after a region and
// then puts them to sleep; waking a sleeping team (longer still for an idle
// core of a virtual machine) can take more than a whole count. So:
// - a method on every thread starts with a ready team, whatever came before:
//   the steady state the warm-up round is there to reach, made true for every
//   round;
// - a single-thread method starts with every other thread of the process
//   blocked, so that no spinning worker or harness thread shares the machine
//   (cores, caches, power) with it.
// Called just before the clock is first read, outside the timed interval.
template <counting_method M>
void settle_threads() {
    if constexpr (counts_on_all_threads<M>) {
        wake_team();
    } else {
        (void)wait_for_other_threads_to_block();
    }
}

}  // namespace ostrivane
