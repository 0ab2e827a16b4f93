// The AVX2 generation kernel: eight words per vector, sixteen per step. Built
// for AVX2 in this unit only and called only when the CPU has it.
#include <immintrin.h>

#include "measure/mt19937_kernels.hpp"

namespace ostrivane::mt19937 {

namespace {
__attribute__((target("avx2"))) inline __m256i twist(const std::uint32_t* state, std::size_t j) noexcept {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j + 1));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j + shift_words));
    const __m256i y = _mm256_or_si256(_mm256_and_si256(a, _mm256_set1_epi32(static_cast<int>(upper_mask))),
                                      _mm256_and_si256(b, _mm256_set1_epi32(static_cast<int>(lower_mask))));
    const __m256i odd = _mm256_srai_epi32(_mm256_slli_epi32(y, 31), 31);
    const __m256i mag = _mm256_and_si256(odd, _mm256_set1_epi32(static_cast<int>(matrix)));
    return _mm256_xor_si256(_mm256_xor_si256(c, _mm256_srli_epi32(y, 1)), mag);
}

__attribute__((target("avx2"))) inline __m256i temper_low_byte(__m256i w) noexcept {
    w = _mm256_xor_si256(w, _mm256_srli_epi32(w, 11));
    w = _mm256_xor_si256(w, _mm256_and_si256(_mm256_slli_epi32(w, 7), _mm256_set1_epi32(static_cast<int>(temper_b))));
    w = _mm256_xor_si256(w, _mm256_and_si256(_mm256_slli_epi32(w, 15), _mm256_set1_epi32(static_cast<int>(temper_c))));
    w = _mm256_xor_si256(w, _mm256_srli_epi32(w, 18));
    return _mm256_and_si256(w, _mm256_set1_epi32(0xff));
}
}  // namespace

__attribute__((target("avx2"))) void block_avx2(std::uint32_t* state, std::uint8_t* out) noexcept {
    for (std::size_t j = 0; j < block_words; j += 16) {
        const __m256i w0 = twist(state, j);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + state_words + j), w0);
        const __m256i w1 = twist(state, j + 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + state_words + j + 8), w1);
        // The pack works within each 128-bit lane: 16-bit values come out as
        // w0[0..3] w1[0..3] | w0[4..7] w1[4..7]; the permute restores word order.
        const __m256i halves = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(temper_low_byte(w0), temper_low_byte(w1)), 0xd8);
        const __m128i packed =
            _mm_packus_epi16(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), packed);
    }
}

}  // namespace ostrivane::mt19937
