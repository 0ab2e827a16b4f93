#pragma once
// SIGINT, SIGTERM and SIGHUP as a request to stop: the run finishes no more
// counts, writes what it measured and exits with 128 + the signal. A second
// signal ends the process at once, as if no handler were there.

#include <chrono>
#include <stdexcept>

namespace ostrivane {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (SIGHUP only when it is
// not ignored, as nohup leaves it), and uninstalls them on destruction (what a
// request left stays readable).
class interrupt_requests {
public:
    interrupt_requests();
    ~interrupt_requests();
    interrupt_requests(const interrupt_requests&) = delete;
    interrupt_requests& operator=(const interrupt_requests&) = delete;
};

// The signal that asked the process to stop, or 0. Async-signal-safe to set;
// cheap to read between counts.
int interrupt_signal() noexcept;

// "SIGINT", "SIGTERM", "SIGHUP", or "a signal".
const char* signal_name(int sig) noexcept;

// Waits until `fd` has bytes to read (or is at its end, or in error), or a
// request to stop arrives; returns false for the request. A handler that
// restarts reads cannot end a read that waits for a writer which never
// comes; this wait ends at once, whichever thread the signal reached.
bool wait_readable(int fd);

// Thrown where a wait for input ended on a request to stop.
class stopped_while_waiting : public std::runtime_error {
public:
    stopped_while_waiting() : std::runtime_error("stopped while waiting for input") {}
};

// Marks a round as under way for its lifetime, so that a request to stop that
// arrives meanwhile says at once, on standard error, that the round is
// finished first and about how long that takes, when that is long enough to
// wonder about (stop_notice_from). `expected` is the round's whole length
// (making the buffer, the count, its check) as estimated; zero when unknown.
class round_under_way {
public:
    explicit round_under_way(std::chrono::duration<double> expected) noexcept;
    ~round_under_way();
    round_under_way(const round_under_way&) = delete;
    round_under_way& operator=(const round_under_way&) = delete;
};

// Whether a status line stands on standard error (a terminal the report is
// not on), which the notice above then clears first, instead of running on
// from the line's end.
void status_line_on_stderr(bool shown) noexcept;

// Below this left of the round (or, unknown, run of it so far), a request to
// stop is soon done and the run says nothing until the end.
inline constexpr std::chrono::seconds stop_notice_from{2};

}  // namespace ostrivane
