#pragma once
// One timed count of a whole test buffer, and its check.

#include <cstdint>

#include "library/byte_histogram.hpp"
#include "counters/counting_method.hpp"
#include "measure/clock.hpp"
#include "measure/recount.hpp"
#include "measure/start_state.hpp"
#include "data/test_buffer.hpp"
#include "instruments/cycle_counters.hpp"

namespace ostrivane {

// Tells the compiler that `value` is read and written here: emits no
// instruction, but the histogram must be complete in memory at this point, so
// a count whose result is never checked (the reference's) cannot be dropped or
// moved out of the timed interval.
template <class T>
inline void keep_in_memory(T& value) noexcept {
    asm volatile("" : : "r"(&value) : "memory");
}

// The check of every method: a plain recount of the buffer, independent of
// the method under test.
wide_counts recount(const test_buffer& buffer);

// Adds the seconds of M's count over the whole buffer to `slot` and returns
// whether M's histogram equals the recount. Only the two flushes and the count
// call lie between the clock reads; settling the threads, zeroing and
// verification lie outside. With `cpu_seconds`, the process's CPU time over
// the count is stored there, read just outside the timed interval; with
// `counters`, what they counted over it, read just outside too, in `counted`.
template <counting_method M, tick_clock Clock = steady_ticks>
bool timed_count(double& slot, const test_buffer& buffer, double* cpu_seconds = nullptr,
                 const cycle_counters* counters = nullptr, counted_events* counted = nullptr) {
    byte_histogram h{};
    const M method{};
    const std::uint8_t* const begin = buffer.data();
    const std::uint8_t* const end = buffer.end();

    settle_threads<M>();
    const double cpu_before = cpu_seconds != nullptr ? process_cpu_seconds() : 0.0;
    const counted_events events_before = counters != nullptr ? counters->read() : counted_events{};
    std::int64_t start = Clock::now();
#pragma omp flush(start)
    method.count(begin, end, h);
#pragma omp flush(h)
    keep_in_memory(h);
    const std::int64_t stop = Clock::now();
    if (counters != nullptr && counted != nullptr) {
        const counted_events after = counters->read();
        *counted = {after.cycles - events_before.cycles, after.instructions - events_before.instructions};
    }
    if (cpu_seconds != nullptr) *cpu_seconds = process_cpu_seconds() - cpu_before;

    slot += static_cast<double>(stop - start) / ticks_per_second;
    if constexpr (!result_is_checked<M>) {
        return true;
    } else {
        return same_counts(h, recount(buffer));
    }
}

}  // namespace ostrivane
