#pragma once
// SIGINT and SIGTERM as a request to stop: the run finishes no more counts,
// writes what it measured and exits with 128 + the signal. A second signal
// ends the process at once, as if no handler were there.

namespace ostrivane {

// Installs the handlers for SIGINT and SIGTERM, and uninstalls them on
// destruction (what a request left stays readable).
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

}  // namespace ostrivane
