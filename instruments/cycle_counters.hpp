#pragma once
// The core's own count of cycles and instructions for a set of threads, where
// the kernel lets a process count them (perf_event_open). A guest without a
// virtual PMU, and a kernel whose perf_event_paranoid forbids it, refuse.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrivane {

struct counted_events {
    std::uint64_t cycles = 0;
    std::uint64_t instructions = 0;
};

// The system call that opens one counter: (attributes, thread id, cpu, group
// leader, flags), as perf_event_open(2); returns a file descriptor or -1.
using perf_open_function = long (*)(void* attributes, int thread, int cpu, int group, unsigned long flags);

// Cycles and instructions in user space, summed over the threads it was
// opened for, counted from the moment it is opened; closed with it.
class cycle_counters {
public:
    // Counters for each thread of `threads` (0 is the calling thread), or
    // none when the kernel refuses any one of them.
    static std::optional<cycle_counters> open(std::span<const int> threads);

    // The counts so far over all the threads; reading them is a system call
    // per thread and counter.
    counted_events read() const noexcept;

    cycle_counters(cycle_counters&& other) noexcept : fds_(std::move(other.fds_)) { other.fds_.clear(); }
    cycle_counters& operator=(cycle_counters&&) = delete;
    cycle_counters(const cycle_counters&) = delete;
    cycle_counters& operator=(const cycle_counters&) = delete;
    ~cycle_counters();

private:
    cycle_counters() = default;
    std::vector<int> fds_;  // per thread: its cycles, then its instructions
};

// The calling thread's id, as the counters name threads.
int current_thread_id() noexcept;

// While one lives, counters are opened through `open` instead of the system
// call: a test refuses them so, as a guest without a PMU does.
class perf_open_override {
public:
    explicit perf_open_override(perf_open_function open) noexcept;
    ~perf_open_override();
    perf_open_override(const perf_open_override&) = delete;
    perf_open_override& operator=(const perf_open_override&) = delete;

private:
    perf_open_function saved_;
};

}  // namespace ostrivane
