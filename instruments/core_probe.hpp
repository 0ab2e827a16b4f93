#pragma once
// What the core under the calling thread gives it: its clock, timed by a
// chain of dependent adds, and how much of its throughput is ours, timed by
// independent vector operations and independent scalar adds. On a shared
// host another guest's thread on the same physical core takes a part of that
// throughput and leaves the clock as it is, which is what tells the two apart.

#include <cstdint>
#include <string_view>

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

// The clock alone: the best of a dozen short chains (one that was preempted
// only reads low), about 0.1 ms in all.
double measure_clock_ghz() noexcept;

// Clock, vector and scalar throughput on the calling thread's core, about
// 0.2 ms in all; each figure the best of several short tries, so that
// neither a preempted try nor the first, which may find the vector units
// still powered down, decides it.
core_reading probe_core() noexcept;

// While one lives, probe_core() and measure_clock_ghz() give `fixed` instead
// of measuring: a test that renders a whole report exactly sets a steady
// core, so that a neighbour on the test machine cannot mark a row.
class core_probe_override {
public:
    explicit core_probe_override(core_reading fixed) noexcept;
    ~core_probe_override();
    core_probe_override(const core_probe_override&) = delete;
    core_probe_override& operator=(const core_probe_override&) = delete;

private:
    core_reading fixed_;
    const core_reading* saved_;
};

// Operations per cycle of a clock of `clock_ghz`: `operations` done in
// `nanoseconds`; 0 where either is not measured.
constexpr double per_cycle(double operations, double nanoseconds, double clock_ghz) noexcept {
    return nanoseconds > 0 && clock_ghz > 0 ? operations / (nanoseconds * clock_ghz) : 0.0;
}

}  // namespace ostrivane
