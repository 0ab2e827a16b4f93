// The SSE2 "fast" kernel: the run check compares two 16-byte vectors.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "library/byte_histogram.hpp"
#include "library/kernel_scratch.hpp"

#include "library/kernel_target.hpp"

OSTRIVANE_KERNEL_BEGIN(OSTRIVANE_TARGET_SSE2)
#include "library/fast_count_loop.hpp"

namespace ostrivane::fast_detail {

namespace {
struct sse2_step {
    static constexpr bool packs = false;
    static bool same(const std::uint8_t* p) noexcept {
        const __m128i first = _mm_set1_epi8(static_cast<char>(p[0]));
        const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first);
        const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), first);
        return _mm_movemask_epi8(_mm_and_si128(a, b)) == 0xffff;
    }
};
}  // namespace

void count_sse2(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) noexcept {
    count_loop<sse2_step>(begin, end, histogram);
}

}  // namespace ostrivane::fast_detail
OSTRIVANE_KERNEL_END
