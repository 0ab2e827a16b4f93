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

// How many threads of the team besides the caller, set by the test below.
int team_workers = 0;

// Records what the other threads of the process do when each count starts.
// A thread's state as the system reports it flickers on a loaded machine, and
// under qemu-user (whose threads block on its own locks while the guest
// spins): a census that does not show the start state is taken again, a
// millisecond apart for up to census_bound, and the closest is kept. The
// faults it looks for stay whatever the wait: nothing wakes a worker left
// asleep before the next region, and a spinning one keeps running.
constexpr auto census_bound = std::chrono::milliseconds(500);
template <bool AllThreads>
struct census_method {
    static constexpr bool all_threads = AllThreads;
    static inline std::vector<thread_census> seen;
    static constexpr std::string_view label() noexcept { return "census"; }
    static bool as_it_should_be(const thread_census& c) {
        return AllThreads ? c.running >= team_workers : c.running == 0;
    }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        thread_census closest = census_other_threads();
        const auto deadline = std::chrono::steady_clock::now() + census_bound;
        while (!as_it_should_be(closest) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const thread_census c = census_other_threads();
            if (AllThreads ? c.running > closest.running : c.running < closest.running) closest = c;
        }
        seen.push_back(closest);
        reference_counter{}.count(begin, end, h);
    }
};

// Every read of it says 0: no timing enters the test.
struct frozen_clock {
    static std::int64_t now() noexcept { return 0; }
};

TEST(run_rounds, every_count_starts_from_its_kind_of_start_state) {
    // A team no larger than the CPUs, so that the runtime spins after a region
    // as it does in a real run, and of at least two threads.
    const int team = std::min(4, omp_get_num_procs());
    if (team < 2) GTEST_SKIP() << "one CPU: there is no team to wait for or wake";
    omp_set_num_threads(team);
    team_workers = team - 1;
    using on_all_threads = census_method<true>;
    using on_one_thread = census_method<false>;
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    // Large enough that every check is split over the harness's worker threads.
    const std::uint64_t size = std::uint64_t{1} << 20;
    const auto run = [&]<counting_method M>() {
        M::seen.clear();
        (void)run_rounds<M, frozen_clock>(seed_engine, seed_distribution, size, generator_source{},
                                          [](const round_result& r) { EXPECT_TRUE(r.verified); });
        EXPECT_EQ(M::seen.size(), std::size_t{rounds + 1});
    };
    // Each kind after the other, so that each starts from the other's state.
    for (int pass = 0; pass < 2; ++pass) {
        run.operator()<on_all_threads>();
        for (const thread_census& c : on_all_threads::seen)
            EXPECT_GE(c.running, team_workers) << "a worker of the team was asleep";
        run.operator()<on_one_thread>();
        for (const thread_census& c : on_one_thread::seen) EXPECT_EQ(c.running, 0) << "another thread was running";
    }
}

}  // namespace
}  // namespace ostrivane
