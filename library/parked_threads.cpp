#include "library/parked_threads.hpp"

#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "library/monotonic_ns.hpp"

namespace ostrivane {

namespace {
// How often a spinning thread reads the clock: a read costs about 20 ns, a
// pause some 10 to 100 (Zen 5 and Intel's recent cores make it long).
constexpr unsigned spins_per_clock_read = 64;

// The word is private to the process (a forked child has copies of its own),
// so the kernel need not look it up by its physical page.
long futex(const std::atomic<std::uint32_t>& word, int operation, std::uint32_t value) noexcept {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free);
    return ::syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), operation | FUTEX_PRIVATE_FLAG, value,
                     nullptr, nullptr, 0);
}
}  // namespace

void parking_word::wake(std::uint32_t threads) noexcept {
    // The waiter counts itself before the kernel compares the word, and the
    // waker changed the word before it reads the count (both sequentially
    // consistent): where the count reads 0, a waiter still to come finds the
    // word changed and does not sleep.
    if (sleepers() == 0) return;
    futex(value_, FUTEX_WAKE, threads == 0 ? 1 : (threads > INT_MAX ? INT_MAX : threads));
}

void parking_word::wake_all() noexcept { wake(INT_MAX); }

bool parking_word::wait_while(std::uint32_t seen, std::int64_t spin_ns) const noexcept {
    if (spin_ns > 0) {
        const std::int64_t until = monotonic_ns() + spin_ns;
        for (unsigned spins = 1; load() == seen; ++spins) {
            if (spins % spins_per_clock_read == 0 && monotonic_ns() >= until) break;
            relax();
        }
    }
    bool slept = false;
    while (load() == seen) {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        // Returns at once where the word has changed; a signal or a spurious
        // wake returns too, and the loop looks again.
        futex(value_, FUTEX_WAIT, seen);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        slept = true;
    }
    return slept;
}

bool start_parked_thread(pthread_t& thread, void* (*body)(void*), void* argument, bool detached,
                         thread_policy policy) noexcept {
    // A new thread takes its creator's mask: blocked here, a signal can reach
    // it at no moment of its life. One that arrives meanwhile waits for the
    // caller's mask to come back.
    sigset_t all, caller;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &caller);
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        if (detached) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        if (policy == thread_policy::normal) {
            const sched_param priority{};
            pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
            pthread_attr_setschedpolicy(&attributes, SCHED_OTHER);
            pthread_attr_setschedparam(&attributes, &priority);
        }
        started = pthread_create(&thread, &attributes, body, argument) == 0;
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &caller, nullptr);
    return started;
}

}  // namespace ostrivane
