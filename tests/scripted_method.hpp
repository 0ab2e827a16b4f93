#pragma once
// A method and a clock under the test's control, for the rounds of a series.

#include <array>
#include <cstdint>
#include <string_view>

#include "library/byte_histogram.hpp"
#include "measure/timed_count.hpp"

namespace ostrivane {

// Each read returns the scripted tick count.
struct scripted_clock {
    static inline std::int64_t ticks = 0;
    static std::int64_t now() noexcept { return ticks; }
};

// Every read a least round later than the last: each count lasts long enough
// for a round of its own, whatever it counts, and no batch is timed.
struct one_count_clock {
    static inline std::int64_t ticks = 0;
    static std::int64_t now() noexcept { return ticks += least_round_ticks; }
};

// A count that takes a scripted time and is wrong on scripted calls. Call 0
// is the warm-up: a huge time and a wrong result, neither of which may reach
// the report.
struct scripted_method {
    static inline int calls = 0;
    static inline std::array<int, 13> seconds{1000, 7, 3, 12, 1, 9, 5, 11, 2, 8, 10, 4, 6};
    static inline std::array<bool, 13> wrong{true, false, false, true, false, false, false, false, false, true};

    static constexpr std::string_view label() noexcept { return "scripted"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
        if (wrong[static_cast<std::size_t>(calls)]) ++h[0];
        scripted_clock::ticks += static_cast<std::int64_t>(seconds[static_cast<std::size_t>(calls)]) * 10'000'000;
        ++calls;
    }
};

}  // namespace ostrivane
