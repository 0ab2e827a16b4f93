#include "instruments/round_trip.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace ostrivane {

namespace {
// Up to this many round trips a pair, in about a millisecond: enough for a
// steady median at the 150 to 530 ns seen between the CPUs of this project's
// virtual machines. A worker preempted for one 10 ms slice once made the
// first trip outlast the whole millisecond, and that one trip was the pair's
// median; so a pair takes at least fewest_trips, unless pair_limit passes
// first, which bounds a pair whose two threads share one CPU and whose every
// trip waits for the scheduler.
constexpr int most_trips = 2000;
constexpr int fewest_trips = 32;
constexpr std::chrono::microseconds pair_budget{1000};
constexpr std::chrono::milliseconds pair_limit{50};

// Lines of their own, so that nothing else shares their traffic.
struct alignas(64) line {
    std::atomic<int> value{0};
};
}  // namespace

std::optional<round_trip_range> measure_round_trips() {
    const int team = omp_get_max_threads();
    if (team < 2) return std::nullopt;
    std::vector<double> per_worker(static_cast<std::size_t>(team), 0.0);
    std::vector<double> trip_ns(most_trips);
    line ball, stop, done;
    int counted = 1;
#pragma omp parallel num_threads(team) default(none) \
    shared(per_worker, trip_ns, ball, stop, done, counted, pair_budget, pair_limit, most_trips, fewest_trips)
    {
        const int t = omp_get_thread_num(), n = omp_get_num_threads();
        if (t == 0) counted = n;
        for (int worker = 1; worker < n; ++worker) {
#pragma omp barrier
            if (t == 0) {
                // Serves odd values; the worker returns each as the next even
                // one. The median trip: one that waited for the scheduler
                // does not make the pair look far apart.
                const auto start = std::chrono::steady_clock::now();
                auto last = start;
                int trips = 0;
                do {
                    const int serve = 2 * trips + 1;
                    ball.value.store(serve, std::memory_order_release);
                    while (ball.value.load(std::memory_order_acquire) != serve + 1) {
                    }
                    const auto now = std::chrono::steady_clock::now();
                    trip_ns[static_cast<std::size_t>(trips++)] = std::chrono::duration<double, std::nano>(now - last).count();
                    last = now;
                } while (trips < most_trips &&
                         (last - start < pair_budget || (trips < fewest_trips && last - start < pair_limit)));
                std::nth_element(trip_ns.begin(), trip_ns.begin() + trips / 2, trip_ns.begin() + trips);
                per_worker[static_cast<std::size_t>(worker)] = trip_ns[static_cast<std::size_t>(trips / 2)];
                stop.value.store(1, std::memory_order_release);
                while (done.value.load(std::memory_order_acquire) == 0) {
                }
                ball.value.store(0, std::memory_order_relaxed);
                stop.value.store(0, std::memory_order_relaxed);
                done.value.store(0, std::memory_order_relaxed);
            } else if (t == worker) {
                for (int seen = 1;; seen += 2) {
                    int v;
                    while ((v = ball.value.load(std::memory_order_acquire)) != seen &&
                           stop.value.load(std::memory_order_acquire) == 0) {
                    }
                    if (v != seen) break;
                    ball.value.store(seen + 1, std::memory_order_release);
                }
                done.value.store(1, std::memory_order_release);
            }
        }
    }
    if (counted < 2) return std::nullopt;
    return summarize_round_trips(std::vector<double>(per_worker.begin() + 1, per_worker.begin() + counted));
}

round_trip_range summarize_round_trips(const std::vector<double>& per_pair_ns) {
    round_trip_range range;
    std::vector<double> kept;
    for (const double trip : per_pair_ns) (trip > longest_line_trip_ns ? range.outliers_ns : kept).push_back(trip);
    if (kept.empty()) return range;
    std::sort(kept.begin(), kept.end());
    const std::size_t n = kept.size();
    range.min_ns = kept.front();
    range.max_ns = kept.back();
    range.median_ns = n % 2 ? kept[n / 2] : (kept[n / 2 - 1] + kept[n / 2]) / 2;
    return range;
}

}  // namespace ostrivane
