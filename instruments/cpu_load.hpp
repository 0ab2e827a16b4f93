#pragma once
// How busy other processes kept the machine while a run went on.

#include <time.h>

#include <chrono>

namespace ostrivane {

// The CPU time of the whole process, all threads, in seconds.
inline double process_cpu_seconds() noexcept {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Snapshots the machine's busy CPU time (/proc/stat) and this process's own
// (process_cpu_seconds) when made; others_busy_cores() is the CPU time others used
// since, per second of wall time.
class cpu_load_meter {
public:
    cpu_load_meter();
    // Cores that other processes kept busy on average; 0 where the system
    // does not say.
    double others_busy_cores() const;

private:
    double machine_busy_ = 0, own_ = 0;
    std::chrono::steady_clock::time_point start_;
};

// Above this many cores kept busy by others, a run says its times are unreliable.
inline constexpr double busy_cores_warning = 0.5;

}  // namespace ostrivane
