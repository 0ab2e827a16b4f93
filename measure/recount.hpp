#pragma once
// The plain recount that every timed result is checked against.

#include <array>
#include <cstdint>

#include "library/byte_histogram.hpp"

namespace ostrivane {

// 64-bit counters, one per byte value: the recount never wraps, so a method
// whose 32-bit counters wrapped cannot agree with it by wrapping alike.
using wide_counts = std::array<std::uint64_t, bin_count>;

// Counts [begin, end) into fresh counters with code of its own, never with a
// method under test. Large ranges are split over worker threads that sleep
// while idle, so nothing of the check runs during a timed interval; their
// tables are summed in a fixed order.
wide_counts recount(const std::uint8_t* begin, const std::uint8_t* end);

// The same count on the calling thread alone.
wide_counts recount_here(const std::uint8_t* begin, const std::uint8_t* end) noexcept;

// Whether a method's histogram holds exactly these counts: a negative
// counter (one that passed 2^31) never does.
bool same_counts(const byte_histogram& h, const wide_counts& want) noexcept;

}  // namespace ostrivane
