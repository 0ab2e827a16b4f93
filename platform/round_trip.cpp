#include "platform/round_trip.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace ostrivane {

namespace {
// Up to this many round trips a pair, in at most a millisecond: enough for a
// steady median at the 150 to 530 ns seen between the CPUs of this project's
// virtual machines, and bounded where two threads share one CPU and every
// trip waits for the scheduler.
constexpr int most_trips = 2000;
constexpr std::chrono::microseconds pair_budget{1000};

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
    shared(per_worker, trip_ns, ball, stop, done, counted, pair_budget, most_trips)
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
                } while (trips < most_trips && last - start < pair_budget);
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
    const auto first = per_worker.begin() + 1, last = per_worker.begin() + counted;
    return round_trip_range{*std::min_element(first, last), *std::max_element(first, last)};
}

}  // namespace ostrivane
