#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "instruments/thread_states.hpp"

namespace ostrivane {
namespace {

TEST(stat_line_says_running, reads_the_state_after_the_last_parenthesis) {
    const struct {
        const char* line;
        bool running;
    } cases[] = {
        {"4242 (ostrivane) R 1 4242 4242 0 -1", true},
        {"4243 (ostrivane) S 1 4242 4242 0 -1", false},
        {"4244 (omp worker) D 1", false},
        {"4245 (a) b) R 1", true},  // a name may hold ") " itself
        {"4246 (x (R) y) S 1", false},
        {"4247 (ostrivane) T 1", false},
        {"4248 (ostrivane) Z 0", false},
        {"4249 (cut", false},  // no closing parenthesis
        {"4250 (x)", false},   // nothing after it
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stat_line_says_running(c.line), c.running) << c.line;
}

// A thread that spins until told to block, then blocks until told to end.
class helper_thread {
public:
    helper_thread()
        : thread_([this] {
              while (!block_.load()) {
              }
              std::unique_lock guard(lock_);
              blocked_ = true;
              changed_.notify_all();
              changed_.wait(guard, [this] { return ending_; });
          }) {}
    ~helper_thread() {
        block_ = true;
        {
            const std::lock_guard guard(lock_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void block() {
        block_ = true;
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return blocked_; });
    }

private:
    std::atomic<bool> block_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    bool blocked_ = false;
    bool ending_ = false;
    std::thread thread_;
};

TEST(census_other_threads, tells_a_spinning_thread_from_a_blocked_one) {
    // Threads the test runner or a sanitizer may keep, all asleep.
    const thread_census before = census_other_threads();
    ASSERT_EQ(before.running, 0);
    helper_thread helper;
    EXPECT_EQ(census_other_threads(), (thread_census{1, before.waiting}));
    helper.block();
    // Told it blocked from under the lock it now waits for: it may still run
    // for a moment until the kernel has it asleep.
    thread_census seen = census_other_threads();
    for (int tries = 0; seen.running != 0 && tries < 1000; ++tries) {
        std::this_thread::yield();
        seen = census_other_threads();
    }
    EXPECT_EQ(seen, (thread_census{0, before.waiting + 1}));
}

}  // namespace
}  // namespace ostrivane
