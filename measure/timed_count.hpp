#pragma once
// One timed count of a whole test buffer, and its check.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "library/byte_histogram.hpp"
#include "counters/counting_method.hpp"
#include "measure/clock.hpp"
#include "measure/recount.hpp"
#include "measure/start_state.hpp"
#include "data/test_buffer.hpp"
#include "instruments/cpu_load.hpp"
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
// With `counts` above 1 it times a batch of that many counts of the buffer
// instead (timed_batch), and every figure it gives is per count.
template <counting_method M, tick_clock Clock = steady_ticks>
bool timed_count(double& slot, const test_buffer& buffer, double* cpu_seconds = nullptr,
                 const cycle_counters* counters = nullptr, counted_events* counted = nullptr, int counts = 1);

// A round shorter than this many ticks is timed as a batch. One tick of 100 ns
// is then at most 0.5% of a round, and less in the mean of ten, well inside the
// spread of one row's middle rounds; a round of 14 ticks was 7% a tick. It
// stays below the shortest round of the default sizes, a 4-MiB count on every
// thread (about 750 ticks on 15 threads of a Zen 5), so those keep one count.
inline constexpr std::int64_t least_round_ticks = 200;
// A batch of an overwriting method counts into a histogram per count, so that
// each count's own is checked: these many at most (4 MiB of histograms). A
// count on a team takes microseconds, so that a full batch is never this large.
inline constexpr int most_histograms_per_batch = 4096;
// And no batch is larger than this.
inline constexpr int most_counts_per_round = 1 << 20;

// The most counts of the buffer one round of M may time: so many that the
// adding counts' sum stays within the histogram's 32-bit counters.
template <counting_method M>
constexpr int most_counts_for(std::uint64_t size) noexcept {
    if constexpr (overwrites_histogram<M>) {
        return most_histograms_per_batch;
    } else {
        const std::uint64_t fit = size == 0 ? most_counts_per_round : std::numeric_limits<std::int32_t>::max() / size;
        return static_cast<int>(std::clamp<std::uint64_t>(fit, 1, most_counts_per_round));
    }
}

// What is read just outside a timed interval where asked for: the process's
// CPU time into `cpu_seconds`, and the counters' events into `counted`. Made
// just before the interval's first clock read; finish() just after its second.
class interval_reads {
public:
    interval_reads(double* cpu_seconds, const cycle_counters* counters, counted_events* counted) noexcept
        : cpu_seconds_(cpu_seconds),
          counters_(counters),
          counted_(counted),
          cpu_before_(cpu_seconds != nullptr ? process_cpu_seconds() : 0.0),
          events_before_(counters != nullptr ? counters->read() : counted_events{}) {}

    void finish() const noexcept {
        if (counters_ != nullptr && counted_ != nullptr) {
            const counted_events after = counters_->read();
            *counted_ = {after.cycles - events_before_.cycles, after.instructions - events_before_.instructions};
        }
        if (cpu_seconds_ != nullptr) *cpu_seconds_ = process_cpu_seconds() - cpu_before_;
    }

private:
    double* cpu_seconds_;
    const cycle_counters* counters_;
    counted_events* counted_;
    double cpu_before_;
    counted_events events_before_;
};

// The batch of timed_count: `counts` counts of the same buffer between the
// two clock reads, into one histogram that sums them where M adds, else into
// a histogram per count. Returns the ticks they took; the histograms are left
// in `sums`. The events and CPU time are of the whole batch.
template <counting_method M, tick_clock Clock>
std::int64_t time_batch(const test_buffer& buffer, int counts, std::vector<byte_histogram>& sums,
                        double* cpu_seconds, const cycle_counters* counters, counted_events* counted) {
    constexpr bool one_each = overwrites_histogram<M>;
    sums.assign(one_each ? static_cast<std::size_t>(counts) : 1, byte_histogram{});
    const M method{};
    const std::uint8_t* const begin = buffer.data();
    const std::uint8_t* const end = buffer.end();
    byte_histogram* const first = sums.data();

    settle_threads<M>();
    const interval_reads reads(cpu_seconds, counters, counted);
    std::int64_t start = Clock::now();
#pragma omp flush(start)
    for (int i = 0; i < counts; ++i) {
        byte_histogram& h = first[one_each ? i : 0];
        method.count(begin, end, h);
        // Each count complete in memory: none may be merged with the next.
        keep_in_memory(h);
    }
#pragma omp flush
    const std::int64_t stop = Clock::now();
    reads.finish();
    return stop - start;
}

// Whether the batch's histograms hold `counts` right counts of the buffer:
// the sum against `counts` times the recount, or each count's own.
template <counting_method M>
bool batch_verified(const std::vector<byte_histogram>& sums, const test_buffer& buffer, int counts) {
    wide_counts want = recount(buffer);
    if constexpr (overwrites_histogram<M>) {
        return std::all_of(sums.begin(), sums.end(), [&](const byte_histogram& h) { return same_counts(h, want); });
    } else {
        for (std::uint64_t& c : want) c *= static_cast<std::uint64_t>(counts);
        return same_counts(sums.front(), want);
    }
}

template <counting_method M, tick_clock Clock>
bool timed_count(double& slot, const test_buffer& buffer, double* cpu_seconds, const cycle_counters* counters,
                 counted_events* counted, int counts) {
    if (counts > 1) {
        std::vector<byte_histogram> sums;
        const std::int64_t ticks = time_batch<M, Clock>(buffer, counts, sums, cpu_seconds, counters, counted);
        slot += static_cast<double>(ticks) / ticks_per_second / counts;
        if (cpu_seconds != nullptr) *cpu_seconds /= counts;
        if (counters != nullptr && counted != nullptr) {
            counted->cycles /= static_cast<std::uint64_t>(counts);
            counted->instructions /= static_cast<std::uint64_t>(counts);
        }
        if constexpr (!result_is_checked<M>) {
            return true;
        } else {
            return batch_verified<M>(sums, buffer, counts);
        }
    }
    byte_histogram h{};
    const M method{};
    const std::uint8_t* const begin = buffer.data();
    const std::uint8_t* const end = buffer.end();

    settle_threads<M>();
    const interval_reads reads(cpu_seconds, counters, counted);
    std::int64_t start = Clock::now();
#pragma omp flush(start)
    method.count(begin, end, h);
#pragma omp flush(h)
    keep_in_memory(h);
    const std::int64_t stop = Clock::now();
    reads.finish();

    slot += static_cast<double>(stop - start) / ticks_per_second;
    if constexpr (!result_is_checked<M>) {
        return true;
    } else {
        return same_counts(h, recount(buffer));
    }
}

// The counts each timed round of M over buffers like `buffer` times, chosen
// once per row from its warm-up, whose one count took `first_ticks`: 1 where
// that reached least_round_ticks, else the batch that does, found by timing
// growing batches of the warm-up's buffer (unchecked, never reported). Each
// step grows by what the last batch took, with a fifth to spare, and at most
// tenfold, so that a batch that read no tick cannot jump to the largest.
template <counting_method M, tick_clock Clock = steady_ticks>
int counts_per_round(const test_buffer& buffer, std::int64_t first_ticks) {
    const int most = most_counts_for<M>(buffer.size());
    int counts = 1;
    std::int64_t ticks = first_ticks;
    std::vector<byte_histogram> sums;
    while (ticks < least_round_ticks && counts < most) {
        const double grown = ticks > 0 ? std::ceil(counts * 1.2 * least_round_ticks / static_cast<double>(ticks))
                                       : counts * 10.0;
        const double next = std::min({grown, counts * 10.0, static_cast<double>(most)});
        counts = std::max(counts + 1, static_cast<int>(next));
        ticks = time_batch<M, Clock>(buffer, counts, sums, nullptr, nullptr, nullptr);
    }
    return counts;
}

}  // namespace ostrivane
