#pragma once
// The one count every library call makes past its smallest sizes: the
// kernel's 32-bit counts of each flush step added into the caller's counts.

#include <cstddef>
#include <cstdint>

#include "library/byte_histogram.hpp"
#include "library/clear_counts.hpp"
#include "library/fast_kernels.hpp"
#include "library/flush.hpp"

namespace ostrivane {

// Adds the counts of data[0, size) to counts[256], 64-bit or 32-bit (exact
// below 2^32 bytes).
template <class Count>
inline void add_counts(const std::uint8_t* data, std::size_t size, Count* counts) noexcept {
    const fast_kernel& kernel = best_fast_kernel();
    for_each_flush_step(size, [&](std::size_t from, std::size_t to) {
        byte_histogram h;
        clear_bytes(h.data(), sizeof h);
        count_fast(kernel, data + from, data + to, h);
        for (std::size_t b = 0; b < bin_count; ++b) counts[b] += static_cast<Count>(static_cast<std::uint32_t>(h[b]));
    });
}

}  // namespace ostrivane
