#include "platform/interrupt.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "library/monotonic_ns.hpp"
#include "platform/terminal.hpp"

namespace ostrivane {

namespace {
// Lock-free, so that the handler may use them.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// A pipe the handler writes one byte to, so that a wait for input on any
// thread ends however the signal was delivered; -1 while no handler is in.
std::atomic<int> wake_read_fd{-1}, wake_write_fd{-1};

// The round under way: its start on the monotonic clock and its expected
// length, in ns; start 0 while none is.
std::atomic<std::int64_t> round_start_ns{0}, round_expected_ns{0};
std::atomic<bool> status_line{false};

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction saved_actions[std::size(stop_signals)];

// A line built without allocating, for the handler.
class signal_safe_line {
public:
    signal_safe_line& operator<<(const char* text) noexcept {
        for (; *text != '\0' && used_ < sizeof text_; ++text) text_[used_++] = *text;
        return *this;
    }
    signal_safe_line& operator<<(std::int64_t n) noexcept {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0 && count < 24);
        while (count > 0 && used_ < sizeof text_) text_[used_++] = digits[--count];
        return *this;
    }
    void write_to(int fd) const noexcept {
        for (std::size_t done = 0; done < used_;) {
            const ssize_t n = ::write(fd, text_ + done, used_ - done);
            if (n <= 0) return;  // a closed or full standard error: the stop goes on without the line
            done += static_cast<std::size_t>(n);
        }
    }

private:
    char text_[256];
    std::size_t used_ = 0;
};

// Says, when the round under way keeps the run going a while yet, that it is
// finished first and about how long that takes.
void tell_of_round_under_way(int sig) noexcept {
    const std::int64_t start = round_start_ns.load(), expected = round_expected_ns.load();
    if (start == 0) return;
    const std::int64_t now = monotonic_ns(), so_far = now - start, left = start + expected - now;
    constexpr std::int64_t notice_ns = std::chrono::nanoseconds(stop_notice_from).count();
    constexpr std::int64_t second = 1'000'000'000;
    signal_safe_line line;
    if (status_line.load()) line << clear_terminal_line;
    line << "ostrivane: " << signal_name(sig) << ": the round under way is finished first, ";
    if (expected > 0 && left >= notice_ns) {
        line << "about " << (left + second / 2) / second << " s more";
    } else if ((expected == 0 || left < 0) && so_far >= notice_ns) {
        // Unknown, or longer than the last: how long it has run.
        line << "running for " << so_far / second << " s so far";
    } else {
        return;
    }
    line << "; a second " << signal_name(sig) << " ends the run at once, without a report\n";
    line.write_to(STDERR_FILENO);
}

extern "C" void on_stop_signal(int sig) {
    const int saved_errno = errno;
    int none = 0;
    if (!requested.compare_exchange_strong(none, sig)) {
        // The second: as if there were no handler.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        errno = saved_errno;
        return;
    }
    if (const int fd = wake_write_fd.load(); fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    tell_of_round_under_way(sig);
    errno = saved_errno;
}
}  // namespace

interrupt_requests::interrupt_requests() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_read_fd.store(fds[0]);
        wake_write_fd.store(fds[1]);
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a write under way finishes
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
        ::sigaction(stop_signals[i], nullptr, &saved_actions[i]);
        // Under nohup the user asked that a hang-up change nothing.
        if (stop_signals[i] == SIGHUP && saved_actions[i].sa_handler == SIG_IGN) continue;
        ::sigaction(stop_signals[i], &action, nullptr);
    }
}

interrupt_requests::~interrupt_requests() {
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
        if (stop_signals[i] == SIGHUP) {
            ::sigaction(SIGHUP, &saved_actions[i], nullptr);
        } else {
            ::signal(stop_signals[i], SIG_DFL);
        }
    }
    if (const int fd = wake_write_fd.exchange(-1); fd >= 0) ::close(fd);
    if (const int fd = wake_read_fd.exchange(-1); fd >= 0) ::close(fd);
}

int interrupt_signal() noexcept { return requested.load(std::memory_order_relaxed); }

const char* signal_name(int sig) noexcept {
    switch (sig) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

bool wait_readable(int fd) {
    for (;;) {
        if (interrupt_signal() != 0) return false;
        // A byte written before the poll began still ends it: no request is missed.
        pollfd watched[2] = {{fd, POLLIN, 0}, {wake_read_fd.load(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return true;  // the read says what is wrong
        }
        if (watched[1].revents != 0 && interrupt_signal() != 0) return false;
        if (watched[0].revents != 0) return true;
    }
}

void status_line_on_stderr(bool shown) noexcept { status_line.store(shown); }

round_under_way::round_under_way(std::chrono::duration<double> expected) noexcept {
    round_expected_ns.store(static_cast<std::int64_t>(std::chrono::duration<double, std::nano>(expected).count()));
    round_start_ns.store(monotonic_ns());
}

round_under_way::~round_under_way() { round_start_ns.store(0); }

}  // namespace ostrivane
