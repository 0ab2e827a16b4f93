#pragma once
#include <cstdint>
#include <string_view>

#include "library/byte_histogram.hpp"

namespace ostrivane::bench {
// The plain count, out of line in a unit of its own.
void count_plain_loop(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) noexcept;

// The plain count as a method of the bench, beside `reference`: the two
// should time the same, or where `reference` lands in the program decides
// its figure.
struct plain_loop_elsewhere {
    static constexpr std::string_view label() noexcept { return "plain loop elsewhere"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const noexcept {
        count_plain_loop(begin, end, h);
    }
};
}  // namespace ostrivane::bench
