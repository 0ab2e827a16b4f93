#pragma once
// "read": not a counter but the yardstick for one: the time to read the buffer
// once, summing it as 64-bit words. Its result is not a histogram and is not
// checked; the sum picks one counter to increment, so that the read cannot be
// dropped and the per-thread results still merge without overflow.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "library/byte_histogram.hpp"

namespace ostrivane {

struct read_counter {
    static constexpr std::string_view label() noexcept { return "read"; }
    // Tells the trial runner not to check the result against a recount.
    static constexpr bool verified = false;

    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) const noexcept {
        std::uint64_t sum = 0;
        const std::uint8_t* p = begin;
        for (; end - p >= 8; p += 8) {
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            sum += w;
        }
        for (; p != end; ++p) sum += *p;
        histogram[static_cast<std::size_t>((sum ^ (sum >> 32)) % bin_count)] += 1;
    }
};

}  // namespace ostrivane
