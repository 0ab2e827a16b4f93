#pragma once
// The "fast" method: the library's kernels (library/fast_kernels.hpp) as a
// counting method, on the kernel chosen for the CPU or on one forced.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/byte_histogram.hpp"
#include "library/fast_kernels.hpp"

namespace ostrivane {

// Adds to the histogram.
struct fast_counter {
    static constexpr std::string_view label() noexcept { return "fast"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) const noexcept {
        count_fast(best_fast_kernel(), begin, end, histogram);
    }
};

// "fast" with kernel fast_kernels[Kernel] forced, for tests and benchmarks
// of each kernel; a kernel past the table does not compile.
template <std::size_t Kernel>
struct fast_counter_on {
    static_assert(Kernel < fast_kernels.size(), "the fast family has no such kernel");
    static constexpr const fast_kernel& kernel = fast_kernels[Kernel];
    static constexpr std::string_view label() noexcept { return "fast"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) const noexcept {
        count_fast(kernel, begin, end, histogram);
    }
};

}  // namespace ostrivane
