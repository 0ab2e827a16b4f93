// The process's first count, made while another thread forks: the child's own
// first count must never wait on the parent's unfinished choice of kernel.
// Each trial needs a process that has not counted yet, so this test program
// never counts itself: every trial is a fork of it, in which one thread makes
// the first count while the main thread forks at a random moment of it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "ostrivane/histogram.h"

namespace {

// Bytes counted by each call, as a small user's first count.
constexpr std::size_t count_size = 10'000;
// The forks land up to this long after the counting thread is started: past
// the thread's start (tens of us) and the longest choice of kernel (a
// measurement of about half a millisecond), so that every moment of it is hit.
constexpr long fork_spread_ns = 1'500'000;
// A child still counting after this long hangs (its own count takes
// microseconds to a millisecond, even on a busy machine).
constexpr unsigned hang_seconds = 2;
constexpr int trials = 200;

// A trial's outcomes, as its process's exit status.
enum trial_status { trial_ok = 0, child_hung = 3, child_miscounted = 4, trial_failed = 5 };

alignas(64) std::uint8_t bytes[count_size];

// Whether the counts are those of `bytes`.
bool counts_right() {
    std::uint64_t want[256] = {}, got[256];
    for (const std::uint8_t b : bytes) ++want[b];
    if (ostrivane_count_bytes(bytes, count_size, got) != 0) return false;
    for (int b = 0; b < 256; ++b)
        if (got[b] != want[b]) return false;
    return true;
}

void* count_in_thread(void* right) {
    *static_cast<bool*>(right) = counts_right();
    return nullptr;
}

// One trial, in a fresh fork of the test program: returns its status.
trial_status run_trial(long fork_after_ns) {
    alarm(4 * hang_seconds);  // the trial itself must not hang either
    bool thread_right = false;
    pthread_t counter;
    if (pthread_create(&counter, nullptr, count_in_thread, &thread_right) != 0) return trial_failed;
    const timespec delay{0, fork_after_ns};
    nanosleep(&delay, nullptr);
    const pid_t child = fork();
    if (child == -1) return trial_failed;
    if (child == 0) {
        alarm(hang_seconds);  // a hang ends the child with SIGALRM
        _exit(counts_right() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return trial_failed;
    pthread_join(counter, nullptr);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return child_hung;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !thread_right) return child_miscounted;
    return trial_ok;
}

TEST(first_call, a_child_forked_during_it_counts_at_once) {
    if (std::getenv("OSTRIVANE_TEST_UNDER_EMULATOR") != nullptr)
        GTEST_SKIP() << "qemu-user cannot be relied on to fork a process whose thread it has just started";
    std::mt19937 g(2024);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(g());
    std::uniform_int_distribution<long> moment(0, fork_spread_ns);
    int hung = 0, miscounted = 0, failed = 0;
    for (int t = 0; t < trials; ++t) {
        const long fork_after_ns = moment(g);
        const pid_t trial = fork();
        ASSERT_NE(trial, -1);
        if (trial == 0) _exit(run_trial(fork_after_ns));
        int status = 0;
        ASSERT_EQ(waitpid(trial, &status, 0), trial);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : trial_failed;
        hung += code == child_hung;
        miscounted += code == child_miscounted;
        failed += code != trial_ok && code != child_hung && code != child_miscounted;
    }
    EXPECT_EQ(hung, 0) << hung << " of " << trials << " children hung in their first count";
    EXPECT_EQ(miscounted, 0) << miscounted << " of " << trials << " trials counted wrong";
    EXPECT_EQ(failed, 0) << failed << " of " << trials << " trials could not run or hung themselves";
}

}  // namespace
