#pragma once
// The clock of a timed interval.

#include <chrono>
#include <cstdint>
#include <ratio>

#include "instruments/cpu_load.hpp"  // process_cpu_seconds, beside the clock of the interval

namespace ostrivane {

inline constexpr double ticks_per_second = 1e7;

// A monotonic clock read in 100-ns ticks. Monotonic, so that a wall-clock step
// during a round cannot make an elapsed time negative or wrong.
struct steady_ticks {
    using tick = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    static std::int64_t now() noexcept {
        return std::chrono::duration_cast<tick>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

template <class C>
concept tick_clock = requires {
    { C::now() } -> std::same_as<std::int64_t>;
};

}  // namespace ostrivane
