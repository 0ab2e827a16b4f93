#pragma once
// How the library's 64-bit counts grow from the kernels' 32-bit ones.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "library/fast_kernels.hpp"

namespace ostrivane {

// The kernels count into signed 32-bit counters. A step of at most this many
// bytes leaves each of them below 2^31 even when every byte is one value;
// after each step they are added into 64 bits.
inline constexpr std::size_t flush_bytes = std::size_t{1} << 30;
static_assert(flush_bytes < fast_exact_bytes, "a flush step the kernels cannot count exactly");

// Calls step(from, to) for the consecutive ranges of [0, size), each at most
// flush_bytes long; not at all for size 0.
template <class Step>
void for_each_flush_step(std::size_t size, Step&& step) {
    for (std::size_t from = 0; from < size;) {
        const std::size_t to = from + std::min(size - from, flush_bytes);
        step(from, to);
        from = to;
    }
}

}  // namespace ostrivane
