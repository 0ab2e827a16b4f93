#include "platform/interrupt.hpp"

#include <signal.h>

#include <atomic>

namespace ostrivane {

namespace {
// Lock-free, so that the handler may store to it.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int stop_signals[] = {SIGINT, SIGTERM};

extern "C" void on_stop_signal(int sig) {
    int none = 0;
    if (requested.compare_exchange_strong(none, sig)) return;
    // The second: as if there were no handler.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}
}  // namespace

interrupt_requests::interrupt_requests() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a write under way finishes
    for (const int sig : stop_signals) ::sigaction(sig, &action, nullptr);
}

interrupt_requests::~interrupt_requests() {
    for (const int sig : stop_signals) ::signal(sig, SIG_DFL);
}

int interrupt_signal() noexcept { return requested.load(std::memory_order_relaxed); }

}  // namespace ostrivane
