#pragma once
// Plain table loops without any check, the yardsticks "fast" must not lose to:
// several tables so that a value repeated a few bytes apart increments
// different counters, fed from whole-word loads. Bench only, no report row.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "library/byte_histogram.hpp"

namespace ostrivane::bench {

// Tables tables fed from loads of Word; each byte of a word goes to table
// (its position mod Tables). Adds to the histogram.
template <class Word, std::size_t Tables>
struct table_loop {
    static constexpr std::string_view label() noexcept {
        if constexpr (Tables == 4) {
            return "4 tables, 32-bit loads";
        } else {
            return "8 tables, 64-bit loads";
        }
    }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) const noexcept {
        alignas(64) std::uint32_t tables[Tables][bin_count] = {};
        const std::uint8_t* p = begin;
        for (; static_cast<std::size_t>(end - p) >= sizeof(Word); p += sizeof(Word)) {
            Word w;
            std::memcpy(&w, p, sizeof w);
            for (std::size_t k = 0; k < sizeof(Word); ++k) ++tables[k % Tables][(w >> (8 * k)) & 0xff];
        }
        for (; p != end; ++p) ++tables[0][*p];
        for (std::size_t b = 0; b < bin_count; ++b) {
            std::uint32_t sum = 0;
            for (std::size_t t = 0; t < Tables; ++t) sum += tables[t][b];
            histogram[b] += static_cast<std::int32_t>(sum);
        }
    }
};

using four_tables_32 = table_loop<std::uint32_t, 4>;
using eight_tables_64 = table_loop<std::uint64_t, 8>;

}  // namespace ostrivane::bench
