#pragma once

#include <cstdint>
#include <string_view>

#include "library/byte_histogram.hpp"

namespace ostrivane {

// The plain loop: one increment per byte, in order. Adds to the histogram.
struct reference_counter {
    static constexpr std::string_view label() noexcept { return "reference"; }

    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const noexcept {
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
    }
};

}  // namespace ostrivane
