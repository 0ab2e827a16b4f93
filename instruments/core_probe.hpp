#pragma once
// What the core under the calling thread gives it: its clock, timed by a
// chain of dependent adds, and how much of its throughput is ours, timed by
// independent vector operations and independent scalar adds. On a shared
// host another guest's thread on the same physical core takes a part of that
// throughput and leaves the clock as it is, which is what tells the two apart.

#include <cstdint>
#include <string_view>
#include <vector>

#include "library/cpu_identity.hpp"

namespace ostrivane {

#if defined(__x86_64__) || defined(__aarch64__)
inline constexpr bool core_probe_available = true;
#else
inline constexpr bool core_probe_available = false;
#endif

// One probe of one core. All 0 where the probe is not available.
struct core_reading {
    double clock_ghz = 0;         // dependent adds per ns: one add takes one cycle
    double vector_per_cycle = 0;  // independent vector operations retired per cycle of that clock
    double scalar_per_cycle = 0;  // independent scalar adds retired per cycle of that clock
    int cpu = -1;                 // the CPU it ran on, where the system says
};

// The name of the set whose vector operations the probe issues: the widest
// this CPU runs ("avx512", "avx2" or "sse2" on x86-64; "neon" on aarch64).
std::string_view core_probe_set() noexcept;

// The most of the probe's operations a core of one kind can retire per
// cycle: its pipes for the probe's vector operations, its integer ALUs for
// the adds. A share above them is a misread clock, never kept.
struct core_widths {
    double vector = 0;
    double scalar = 0;

    friend constexpr bool operator==(const core_widths&, const core_widths&) = default;
};

// The widths of a core of this identity running the probe's vector
// operations of `set` (as core_probe_set() names it). A kind not known here
// gets the most any core has.
core_widths core_widths_of(cpu_identity id, std::string_view set) noexcept;

// Clocks read just before and just after a throughput try that differ by
// more than this part of the lower say the clock moved during it, so the
// try's operations cannot be put per cycle of either: it does not count.
inline constexpr double clock_agreement = 0.02;

// The share of one throughput try: `operations` in `nanoseconds`, per cycle of
// the clock read around it; 0 where it does not count (the clocks disagree,
// either is not measured, or the share is above `width`).
constexpr double try_share(double operations, double nanoseconds, double clock_before, double clock_after,
                           double width) noexcept {
    if (clock_before <= 0 || clock_after <= 0 || nanoseconds <= 0) return 0;
    const double low = clock_before < clock_after ? clock_before : clock_after;
    const double high = clock_before < clock_after ? clock_after : clock_before;
    if (high > low * (1 + clock_agreement)) return 0;
    const double share = operations / (nanoseconds * (clock_before + clock_after) / 2);
    return share > width ? 0 : share;
}

// The clock alone: the best of a dozen short chains (one that was preempted
// only reads low), about 0.1 ms in all.
double measure_clock_ghz() noexcept;

// Clock, vector and scalar throughput on the calling thread's core, about
// 0.3 ms in all: first chains of the clock until it is steady (at most 2 ms),
// then throughput tries each between two reads of the clock. Each share is the best of the tries
// that count (try_share), so that neither a preempted try nor the first,
// which may find the vector units still powered down, decides it; 0 where
// none counted. The clock is the fastest of its reads, as in measure_clock_ghz().
core_reading probe_core() noexcept;

// probe_core() on `threads` threads at once, the calling thread's reading
// first: each on a core of its own where the system has one free. The other
// threads are started for it and joined before it returns, so that no thread
// is left behind (fewer where the system refuses some).
std::vector<core_reading> probe_cores_at_once(int threads);

// While one lives, probe_core() and measure_clock_ghz() give `fixed` instead
// of measuring: a test that renders a whole report exactly sets a steady
// core, so that a neighbour on the test machine cannot mark a row, or
// changes it between probes to give one row a shared core.
class core_probe_override {
public:
    explicit core_probe_override(core_reading fixed) noexcept;
    ~core_probe_override();
    // Only while no probe runs.
    void change(core_reading next) noexcept { fixed_ = next; }
    core_probe_override(const core_probe_override&) = delete;
    core_probe_override& operator=(const core_probe_override&) = delete;

private:
    core_reading fixed_;
    const core_reading* saved_;
};

}  // namespace ostrivane
