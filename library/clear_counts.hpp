#pragma once
// Clearing the small tables and counts of the library's shortest calls. GCC
// expands a memset of a size it cannot see, or of a large constant one,
// into `rep stos`, whose start alone took some 30 cycles on Zen 5: 7 of the
// 14.5 ns a count of 16 bytes of 36 symbols took, and 7 of the 18.5 ns of
// 16 bytes into 1 KiB of 32-bit counts. Plain 16-byte stores cost one cycle
// each; they clear where they measured quicker, up to 2 KiB of counts.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrivane {

// Zeroes bytes [p, p + size), size a multiple of four: 16 bytes a store,
// the last one overlapping those before.
inline void clear_bytes(void* p, std::size_t size) noexcept {
#if defined(__SSE2__)
    constexpr std::size_t lane = 16;
    if (size >= lane) {
        auto* const at = static_cast<std::uint8_t*>(p);
        const __m128i zero = _mm_setzero_si128();
        auto store = [&](std::size_t i) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), zero); };
        std::size_t i = 0;
        for (; i + 4 * lane <= size; i += 4 * lane) {
            store(i);
            store(i + lane);
            store(i + 2 * lane);
            store(i + 3 * lane);
        }
        for (; i + lane <= size; i += lane) store(i);
        if (i != size) store(size - lane);
        return;
    }
#endif
    std::memset(p, 0, size);
}

}  // namespace ostrivane
