#pragma once
// What every team of threads here does the same way: a thread is started with
// every signal blocked, and waits for work on a word, spinning a while and
// then sleeping in the kernel until another thread changes the word and wakes
// it. The teams built on it (the harness's worker pool, the library's
// counting team) each keep apart what they alone promise.
//
// Free of the C++ runtime (no exceptions, no allocation, no guarded statics,
// no std::thread or std::chrono), so that the library, which links only libc,
// uses it as the harness does: Linux's futex and POSIX threads.

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace ostrivane {

// A word that threads wait on until it changes. Changing it wakes no one by
// itself: wake() does, and costs no system call while no thread sleeps.
class parking_word {
public:
    parking_word() noexcept = default;
    explicit parking_word(std::uint32_t value) noexcept : value_(value) {}
    parking_word(const parking_word&) = delete;
    parking_word& operator=(const parking_word&) = delete;

    std::uint32_t load() const noexcept { return value_.load(std::memory_order_acquire); }
    // Adds `delta` (mod 2^32) and returns the new value; everything written
    // before is seen by a thread that sees the new value.
    std::uint32_t add(std::uint32_t delta) noexcept { return value_.fetch_add(delta, std::memory_order_seq_cst) + delta; }

    // Wakes up to `threads` of those asleep in wait_while (at least 1).
    void wake(std::uint32_t threads) noexcept;
    void wake_all() noexcept;

    // The threads asleep in wait_while now (an estimate the moment it is read).
    std::uint32_t sleepers() const noexcept { return sleepers_.load(std::memory_order_seq_cst); }

    // Returns once the word is no longer `seen`: spins for up to `spin_ns`
    // nanoseconds (0: not at all), then sleeps until woken. Returns whether
    // it slept. A wake of a change made before a thread slept is never lost.
    bool wait_while(std::uint32_t seen, std::int64_t spin_ns) const noexcept;

private:
    std::atomic<std::uint32_t> value_{0};
    mutable std::atomic<std::uint32_t> sleepers_{0};
};

// The scheduling policy a thread starts with: its creator's, or SCHED_OTHER
// at priority 0 whatever the creator's (for a team that serves many callers).
enum class thread_policy { inherited, normal };

// Starts a thread that runs body(argument) with every signal blocked (those
// the threads library keeps for itself aside), so that a signal sent to the
// process runs its handler on one of the process's own threads, never on a
// team's. The caller's mask is as it was on return. Returns false where the
// system refuses the thread; `detached`: nobody joins it.
bool start_parked_thread(pthread_t& thread, void* (*body)(void*), void* argument, bool detached,
                         thread_policy policy = thread_policy::inherited) noexcept;

// A pause for a spinning thread: tells the CPU that it waits, so that the
// core's other thread gets its share.
inline void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace ostrivane
