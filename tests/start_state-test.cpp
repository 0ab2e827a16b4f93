#include <gtest/gtest.h>
#include <omp.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "counters/counters.hpp"
#include "measure/measure.hpp"
#include "scripted_method.hpp"

namespace ostrivane {
namespace {

// A clock that moves one millisecond each time it is read, so that a bound
// passes after a known number of polls, whatever the machine's speed.
struct stepping_clock {
    using rep = std::int64_t;
    using period = std::milli;
    using duration = std::chrono::milliseconds;
    using time_point = std::chrono::time_point<stepping_clock>;
    [[maybe_unused]] static constexpr bool is_steady = true;  // what a clock type declares
    static inline std::int64_t reads = 0;
    static time_point now() noexcept { return time_point(duration(++reads)); }
};

TEST(wait_for_other_threads_to_block, returns_once_a_busy_helper_blocks) {
    std::atomic<bool> about_to_block{false};
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    std::thread helper([&] {
        // Busy for a while: far longer than one poll of the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
        while (std::chrono::steady_clock::now() < until) {
        }
        std::unique_lock guard(lock);
        about_to_block = true;
        wake.wait(guard, [&] { return release; });
    });
    EXPECT_TRUE(wait_for_other_threads_to_block(std::chrono::seconds(60)));
    EXPECT_TRUE(about_to_block.load());
    {
        const std::lock_guard guard(lock);
        release = true;
    }
    wake.notify_all();
    helper.join();
}

TEST(wait_for_other_threads_to_block, gives_up_after_the_bound_on_a_thread_that_never_blocks) {
    std::atomic<bool> stop{false};
    std::thread spinner([&] {
        while (!stop.load()) {
        }
    });
    stepping_clock::reads = 0;
    const bool quiet = wait_for_other_threads_to_block<stepping_clock>(std::chrono::milliseconds(20));
    const std::int64_t reads = stepping_clock::reads;
    stop = true;
    spinner.join();
    EXPECT_FALSE(quiet);
    // One read sets the deadline, then one per poll until it has passed.
    EXPECT_EQ(reads, 21);
}

// The CPU clock of each OpenMP worker (thread 0, the caller, left out), read
// in a region of a team of `team`.
std::vector<clockid_t> worker_clocks(int team) {
    std::vector<clockid_t> clocks(static_cast<std::size_t>(team));
#pragma omp parallel num_threads(team)
    pthread_getcpuclockid(pthread_self(), &clocks[static_cast<std::size_t>(omp_get_thread_num())]);
    clocks.erase(clocks.begin());
    return clocks;
}

std::int64_t cpu_ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The workers' clocks, and what each read when the last count ended.
std::vector<clockid_t> workers;
std::vector<std::int64_t> at_last_end;

// What the other threads do as a count starts.
struct start_seen {
    thread_census census;  // for a count on one thread: none of them runs
    int workers_ran = 0;   // for one on all threads: workers that ran since the last count ended
};

// A count on all threads starts with its team ready: every worker has just
// run, woken for it. Whether one runs at the count's first instant is a
// matter of timing (on a loaded machine, or under qemu-user, a worker spins
// out before the caller gets its CPU back), whether it ran since the last
// count ended is not: nothing else wakes a worker left asleep.
// A count on one thread starts with every other thread blocked. A thread's
// state flickers on a loaded machine and under qemu-user (whose threads block
// on its own locks while the guest spins): the census is taken again, a
// millisecond apart for up to census_bound, until it shows none running; a
// thread left spinning keeps running.
constexpr auto census_bound = std::chrono::milliseconds(500);
template <bool AllThreads>
struct census_method {
    static constexpr bool all_threads = AllThreads;
    static inline std::vector<start_seen> seen;
    static constexpr std::string_view label() noexcept { return "census"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        start_seen start;
        for (std::size_t w = 0; w < workers.size(); ++w) start.workers_ran += cpu_ns(workers[w]) > at_last_end[w];
        start.census = census_other_threads();
        const auto deadline = std::chrono::steady_clock::now() + census_bound;
        while (!AllThreads && start.census.running != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            start.census = std::min(start.census, census_other_threads(),
                                    [](const thread_census& a, const thread_census& b) { return a.running < b.running; });
        }
        seen.push_back(start);
        reference_counter{}.count(begin, end, h);
        for (std::size_t w = 0; w < workers.size(); ++w) at_last_end[w] = cpu_ns(workers[w]);
    }
};

TEST(run_rounds, every_count_starts_from_its_kind_of_start_state) {
    // A team no larger than the CPUs, so that the runtime spins after a region
    // as it does in a real run, and of at least two threads.
    const int team = std::min(4, omp_get_num_procs());
    if (team < 2) GTEST_SKIP() << "one CPU: there is no team to wait for or wake";
    omp_set_num_threads(team);
    workers = worker_clocks(team);
    at_last_end.assign(workers.size(), 0);
    using on_all_threads = census_method<true>;
    using on_one_thread = census_method<false>;
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    // Large enough that every check is split over the harness's worker threads.
    const std::uint64_t size = std::uint64_t{1} << 20;
    const auto run = [&]<counting_method M>() {
        M::seen.clear();
        (void)run_rounds<M, one_count_clock>(seed_engine, seed_distribution, size, generator_source{},
                                          [](const round_result& r) { EXPECT_TRUE(r.verified); });
        EXPECT_EQ(M::seen.size(), std::size_t{rounds + 1});
    };
    // Each kind after the other, so that each starts from the other's state.
    for (int pass = 0; pass < 2; ++pass) {
        run.operator()<on_all_threads>();
        for (const start_seen& c : on_all_threads::seen)
            EXPECT_EQ(c.workers_ran, team - 1) << "a worker of the team was left asleep";
        run.operator()<on_one_thread>();
        for (const start_seen& c : on_one_thread::seen) EXPECT_EQ(c.census.running, 0) << "another thread was running";
    }
}

}  // namespace
}  // namespace ostrivane
