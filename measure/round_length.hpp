#pragma once
// How long a whole round of a method takes (making its buffer, the count, the
// check), per byte, as last seen: what a request to stop says ahead of time.

#include <chrono>
#include <cstdint>

#include "counters/counting_method.hpp"

namespace ostrivane {

// Seconds per byte of M's last whole round, on the main thread only; 0 until
// one was seen.
template <counting_method M>
inline double round_seconds_per_byte = 0.0;

// M's round over `size` bytes as last seen per byte; zero when none was.
template <counting_method M>
std::chrono::duration<double> expected_round(std::uint64_t size) noexcept {
    return std::chrono::duration<double>(round_seconds_per_byte<M> * static_cast<double>(size));
}

// Keeps what a round of M over `size` bytes that took `seconds` says.
template <counting_method M>
void note_round(std::uint64_t size, std::chrono::duration<double> seconds) noexcept {
    if (size > 0) round_seconds_per_byte<M> = seconds.count() / static_cast<double>(size);
}

}  // namespace ostrivane
