#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/interrupt.hpp"

namespace ostrivane {
namespace {

// What `body` gave in a process of its own (a request to stop stays for the
// life of a process): its exit status, or -1 when a signal ended it, and what
// it wrote on standard error. A child that hangs is ended after ten seconds.
struct child_result {
    int status = -1;
    std::string err;
};

child_result in_child(const std::function<int()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        alarm(10);
        _exit(body());
    }
    close(fds[1]);
    child_result r;
    char chunk[512];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) r.err.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

TEST(interrupt_requests, end_a_wait_for_input_though_another_thread_takes_the_signal) {
    const child_result r = in_child([] {
        const interrupt_requests requests;
        int fds[2];
        if (pipe(fds) != 0) return 2;
        // The waiting thread never takes the signal: a handler that only
        // interrupted its own thread's call would leave it waiting.
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGINT);
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        std::thread sender([] {
            sigset_t none;
            sigemptyset(&none);
            sigaddset(&none, SIGINT);
            pthread_sigmask(SIG_UNBLOCK, &none, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(getpid(), SIGINT);
        });
        const bool readable = wait_readable(fds[0]);
        sender.join();
        return !readable && interrupt_signal() == SIGINT ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(interrupt_requests, leave_a_hang_up_ignored_as_nohup_asked) {
    const child_result r = in_child([] {
        signal(SIGHUP, SIG_IGN);
        {
            const interrupt_requests requests;
            raise(SIGHUP);
            if (interrupt_signal() != 0) return 1;
        }
        struct sigaction after {};
        sigaction(SIGHUP, nullptr, &after);
        return after.sa_handler == SIG_IGN ? 0 : 3;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(round_under_way, a_request_during_a_long_round_says_at_once_how_long_it_still_takes) {
    const struct {
        const char* name;
        int expected_seconds;  // -1: no round under way
        int sig;
        std::string line;
        bool status_line = false;
    } cases[] = {
        {"long round", 40, SIGINT,
         "ostrivane: SIGINT: the round under way is finished first, about 40 s more; a second SIGINT ends the run at "
         "once, without a report\n"},
        {"hang-up", 300, SIGHUP,
         "ostrivane: SIGHUP: the round under way is finished first, about 300 s more; a second SIGHUP ends the run at "
         "once, without a report\n"},
        // Over a status line, which it clears instead of running on from its end.
        {"under a status line", 40, SIGINT,
         "\r\033[Kostrivane: SIGINT: the round under way is finished first, about 40 s more; a second SIGINT ends the "
         "run at once, without a report\n",
         true},
        {"soon over", 1, SIGTERM, ""},
        {"length unknown, just begun", 0, SIGINT, ""},
        {"between rounds", -1, SIGINT, ""},
    };
    for (const auto& c : cases) {
        const child_result r = in_child([&] {
            const interrupt_requests requests;
            status_line_on_stderr(c.status_line);
            if (c.expected_seconds < 0) {
                raise(c.sig);
            } else {
                const round_under_way round{std::chrono::seconds(c.expected_seconds)};
                raise(c.sig);
            }
            return interrupt_signal() == c.sig ? 0 : 1;
        });
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.err, c.line) << c.name;
    }
}

}  // namespace
}  // namespace ostrivane
