#pragma once
// "read": not a counter but the yardstick for one: the time to read the buffer
// once, summing it as 64-bit words. Its result is not a histogram and is not
// checked; the sum goes into the histogram so that the read cannot be dropped.

#include <cstdint>
#include <cstring>

#include "counters/byte_histogram.hpp"

namespace ostrivane {

struct read_counter {
    static constexpr const char* label() { return "read"; }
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
        histogram[0] += static_cast<std::int32_t>(sum & 0x7fffffff);
        histogram[1] += static_cast<std::int32_t>(sum >> 33);
    }
};

}  // namespace ostrivane
