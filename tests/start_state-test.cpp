#include <gtest/gtest.h>
#include <omp.h>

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

// Records what the other threads of the process do when each count starts.
template <bool AllThreads>
struct census_method {
    static constexpr bool all_threads = AllThreads;
    static inline std::vector<thread_census> seen;
    static constexpr std::string_view label() noexcept { return "census"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        seen.push_back(census_other_threads());
        reference_counter{}.count(begin, end, h);
    }
};

TEST(run_rounds, every_count_starts_from_its_kind_of_start_state) {
    // A team no larger than the CPUs, so that the runtime spins after a region
    // as it does in a real run, and of at least two threads.
    const int team = std::min(4, omp_get_num_procs());
    if (team < 2) GTEST_SKIP() << "one CPU: there is no team to wait for or wake";
    omp_set_num_threads(team);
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
        for (const thread_census& c : on_all_threads::seen)
            EXPECT_GE(c.running, team - 1) << "a worker of the team was asleep";
        run.operator()<on_one_thread>();
        for (const thread_census& c : on_one_thread::seen) EXPECT_EQ(c.running, 0) << "another thread was running";
    }
}

}  // namespace
}  // namespace ostrivane
