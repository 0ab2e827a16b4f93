#include "instruments/cpu_placement.hpp"

#include <pthread.h>
#include <sched.h>

namespace ostrivane {

int current_cpu() noexcept { return ::sched_getcpu(); }

bool move_off_cpus(std::span<const int> taken) noexcept {
    cpu_set_t allowed;
    if (::pthread_getaffinity_np(::pthread_self(), sizeof allowed, &allowed) != 0) return false;
    cpu_set_t free = allowed;
    for (const int cpu : taken)
        if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_CLR(cpu, &free);
    if (CPU_COUNT(&free) == 0) return false;
    if (::pthread_setaffinity_np(::pthread_self(), sizeof free, &free) != 0) return false;
    (void)::pthread_setaffinity_np(::pthread_self(), sizeof allowed, &allowed);
    return true;
}

}  // namespace ostrivane
