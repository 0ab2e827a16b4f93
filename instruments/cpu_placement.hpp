#pragma once
// Which CPU a thread runs on, and moving it off CPUs that others hold.

#include <span>

namespace ostrivane {

// The CPU the calling thread runs on now; -1 where the system does not say.
int current_cpu() noexcept;

// Whether cpus[t] is also the CPU of a thread before t (an unknown CPU, -1,
// is shared with nobody).
constexpr bool shares_cpu_with_earlier(std::span<const int> cpus, int t) noexcept {
    if (cpus[t] < 0) return false;
    for (int u = 0; u < t; ++u)
        if (cpus[u] == cpus[t]) return true;
    return false;
}

// Moves the calling thread to one of the CPUs it may run on that is not in
// `taken`, then gives it back every CPU it might run on before: the kernel
// moves it at once and does not move it back, and the thread stays as free
// to move as it was. Returns false, changing nothing, when no such CPU is
// free.
bool move_off_cpus(std::span<const int> taken) noexcept;

}  // namespace ostrivane
