#pragma once

#include <time.h>

#include <cstdint>

namespace ostrivane {

// The monotonic clock in nanoseconds, through clock_gettime: async-signal-safe
// (unlike std::chrono's clocks by the letter) and free of the C++ runtime, so
// that a signal handler and the library may both read it.
inline std::int64_t monotonic_ns() noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace ostrivane
