#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "measure/series.hpp"
#include "scripted_method.hpp"

namespace ostrivane {
namespace {

TEST(trimmed_mean, drops_fastest_and_slowest_of_twelve) {
    // Scrambled 1..12 s: the middle ten average to 6.5.
    const round_times times{7, 3, 12, 1, 9, 5, 11, 2, 8, 10, 4, 6};
    EXPECT_DOUBLE_EQ(trimmed_mean(times), 6.5);
}

TEST(run_rounds, reports_every_timed_round_in_order_and_never_the_warm_up) {
    scripted_method::calls = 0;
    scripted_clock::ticks = 0;
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    std::vector<std::string> seen;
    const round_times times = run_rounds<scripted_method, scripted_clock>(
        seed_engine, seed_distribution, 64, generator_source{}, [&](const round_result& r) {
            seen.push_back(std::to_string(r.round) + ":" + std::to_string(static_cast<int>(r.seconds)) +
                           (r.verified ? "" : "!"));
        });
    const std::vector<std::string> want{"0:7", "1:3", "2:12!", "3:1", "4:9", "5:5", "6:11", "7:2", "8:8!",
                                        "9:10", "10:4", "11:6"};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(times[2], 12.0);
}

// Asks the process to stop from inside its first count, the warm-up's.
struct stopping_method {
    static inline int calls = 0;
    static constexpr std::string_view label() noexcept { return "stopping"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
        if (calls++ == 0) raise(SIGINT);
    }
};

TEST(run_rounds, a_request_during_a_round_finishes_it_says_how_long_it_takes_and_stops) {
    // In a process of its own: a request to stop stays for the process's life.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        alarm(10);
        const interrupt_requests requests;
        // Rounds of 64 bytes that a probe said take a minute each.
        note_round<stopping_method>(64, std::chrono::seconds(60));
        seed_engine_type seed_engine;
        seed_distribution_type seed_distribution;
        int reported = 0;
        (void)run_rounds<stopping_method>(seed_engine, seed_distribution, 64, generator_source{},
                                          [&](const round_result&) { ++reported; });
        // The warm-up the request came in is finished, and no round after it.
        _exit(reported == 0 && stopping_method::calls == 1 ? 0 : 1);
    }
    close(fds[1]);
    std::string err;
    char chunk[512];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) err.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_EQ(err, "ostrivane: SIGINT: the round under way is finished first, about 60 s more; a second SIGINT ends "
                   "the run at once, without a report\n");
}

}  // namespace
}  // namespace ostrivane
