#pragma once
// The plain recount that every timed result is checked against.

#include <cstdint>

#include "counters/byte_histogram.hpp"

namespace ostrivane {

// Counts [begin, end) into a fresh histogram with code of its own, never with a
// method under test. Large ranges are split over worker threads that sleep
// while idle, so nothing of the check runs during a timed interval; their
// tables are summed in a fixed order.
byte_histogram recount(const std::uint8_t* begin, const std::uint8_t* end);

// The same count on the calling thread alone.
byte_histogram recount_here(const std::uint8_t* begin, const std::uint8_t* end) noexcept;

}  // namespace ostrivane
