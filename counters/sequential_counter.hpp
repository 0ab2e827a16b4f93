#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/byte_histogram.hpp"

namespace ostrivane {

// Four-way split: the four bytes of each group go to four different tables, so
// that a run of equal bytes does not make every increment wait for the previous
// one on the same counter. Adds to the histogram.
struct sequential_counter {
    static constexpr std::string_view label() noexcept { return "sequential"; }

    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const noexcept {
        byte_histogram a{}, b{}, c{};
        const std::size_t n = static_cast<std::size_t>(end - begin);
        const std::size_t m = n & ~std::size_t{3};
        for (std::size_t k = 0; k < m; k += 4) {
            ++h[begin[k]];
            ++a[begin[k + 1]];
            ++b[begin[k + 2]];
            ++c[begin[k + 3]];
        }
        for (std::size_t k = m; k < n; ++k) ++h[begin[k]];
        for (std::size_t i = 0; i < bin_count; ++i) h[i] += a[i] + b[i] + c[i];
    }
};

}  // namespace ostrivane
