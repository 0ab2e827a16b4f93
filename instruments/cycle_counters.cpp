#include "instruments/cycle_counters.hpp"

#include <unistd.h>

#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cstring>

namespace ostrivane {

namespace {
long system_perf_open(void* attributes, int thread, int cpu, int group, unsigned long flags) {
#if defined(__linux__) && defined(SYS_perf_event_open)
    return ::syscall(SYS_perf_event_open, attributes, thread, cpu, group, flags);
#else
    (void)attributes, (void)thread, (void)cpu, (void)group, (void)flags;
    return -1;
#endif
}

std::atomic<perf_open_function> opener{system_perf_open};
}  // namespace

int current_thread_id() noexcept { return static_cast<int>(::gettid()); }

std::optional<cycle_counters> cycle_counters::open(std::span<const int> threads) {
#if defined(__linux__)
    cycle_counters c;
    const perf_open_function open_one = opener.load();
    for (const int thread : threads) {
        int leader = -1;
        for (const std::uint64_t config : {std::uint64_t{PERF_COUNT_HW_CPU_CYCLES}, std::uint64_t{PERF_COUNT_HW_INSTRUCTIONS}}) {
            perf_event_attr attributes;
            std::memset(&attributes, 0, sizeof attributes);
            attributes.size = sizeof attributes;
            attributes.type = PERF_TYPE_HARDWARE;
            attributes.config = config;
            // User space only: what a process may count at the usual
            // perf_event_paranoid, and all a count runs in.
            attributes.exclude_kernel = 1;
            attributes.exclude_hv = 1;
            const long fd = open_one(&attributes, thread, -1, leader, 0);
            if (fd < 0) return std::nullopt;  // the destructor closes those opened
            c.fds_.push_back(static_cast<int>(fd));
            if (leader < 0) leader = static_cast<int>(fd);
        }
    }
    return c;
#else
    (void)threads;
    return std::nullopt;
#endif
}

counted_events cycle_counters::read() const noexcept {
    counted_events sum;
    for (std::size_t i = 0; i < fds_.size(); ++i) {
        std::uint64_t value = 0;
        if (::read(fds_[i], &value, sizeof value) != static_cast<ssize_t>(sizeof value)) value = 0;
        (i % 2 == 0 ? sum.cycles : sum.instructions) += value;
    }
    return sum;
}

cycle_counters::~cycle_counters() {
    for (const int fd : fds_) ::close(fd);
}

perf_open_override::perf_open_override(perf_open_function open) noexcept : saved_(opener.exchange(open)) {}
perf_open_override::~perf_open_override() { opener.store(saved_); }

}  // namespace ostrivane
