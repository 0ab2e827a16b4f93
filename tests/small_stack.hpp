#pragma once
// Runs a function on a thread of the smallest stack the system allows, as a
// program with many threads may give its own: a frame that does not fit ends
// the test with SIGSEGV at the guard page.

#include <pthread.h>

#include <climits>
#include <cstddef>

namespace ostrivane_test {

// PTHREAD_STACK_MIN (16 KiB on x86-64 glibc, 128 KiB on aarch64's), or more
// where the frames are not the kernels' own: the sanitizers' are several
// times a plain build's, and the emulated AVX-512 kernel keeps each vector
// in memory (10 KiB of frames, the real kernel's 1.4 KiB).
inline std::size_t smallest_stack() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(OSTRIVANE_EMULATED_AVX512)
    return 8 * static_cast<std::size_t>(PTHREAD_STACK_MIN);
#else
    return static_cast<std::size_t>(PTHREAD_STACK_MIN);
#endif
}

// Whether `body` ran on such a thread (false: the thread could not start).
template <class Body>
bool run_on_smallest_stack(Body& body) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    const auto run = [](void* b) -> void* {
        (*static_cast<Body*>(b))();
        return nullptr;
    };
    const bool started = pthread_attr_setstacksize(&attributes, smallest_stack()) == 0 &&
                         pthread_create(&thread, &attributes, run, &body) == 0;
    pthread_attr_destroy(&attributes);
    return started && pthread_join(thread, nullptr) == 0;
}

}  // namespace ostrivane_test
