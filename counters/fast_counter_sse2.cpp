// The SSE2 "fast" kernel: a step is two 16-byte vectors, compared for a run
// and moved to general registers word by word (one load, not five).
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "counters/byte_histogram.hpp"

#pragma GCC push_options
#pragma GCC target("sse2")
#include "counters/fast_count_loop.hpp"

namespace ostrivane::fast_detail {

namespace {
struct sse2_step {
    static constexpr bool packs = false;
    static bool load(const std::uint8_t* p, std::uint64_t (&w)[4]) noexcept {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        w[0] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(a));
        w[1] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a, a)));
        w[2] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(b));
        w[3] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(b, b)));
        __m128i first = _mm_unpacklo_epi8(a, a);
        first = _mm_shuffle_epi32(_mm_shufflelo_epi16(first, 0), 0);
        return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, first))) == 0xffff;
    }
};
}  // namespace

void count_sse2(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) noexcept {
    count_loop<sse2_step>(begin, end, histogram);
}

}  // namespace ostrivane::fast_detail
#pragma GCC pop_options
