// The AVX2 "fast" kernel: the run check compares one 32-byte vector. Built for
// AVX2 in this unit only and called only when the CPU has it.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "counters/byte_histogram.hpp"

#pragma GCC push_options
#pragma GCC target("avx2")
#include "counters/fast_count_loop.hpp"

namespace ostrivane::fast_detail {

namespace {
struct avx2_runs {
    static bool same(const std::uint8_t* p) noexcept {
        const __m256i first = _mm256_set1_epi8(static_cast<char>(p[0]));
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, first)) == -1;
    }
};
}  // namespace

void count_avx2(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) noexcept {
    count_loop<avx2_runs>(begin, end, histogram);
}

}  // namespace ostrivane::fast_detail
#pragma GCC pop_options
