// The AVX2 generation kernel: eight words per vector, sixteen per step. Built
// for AVX2 in this unit only and called only when the CPU has it.
#include <immintrin.h>

#include "data/mt19937_kernels.hpp"
#include "library/kernel_target.hpp"

OSTRIVANE_KERNEL_BEGIN(OSTRIVANE_TARGET_AVX2)
namespace ostrivane::mt19937 {

namespace {
inline __m256i twist(const std::uint32_t* state, std::size_t j) noexcept {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j + 1));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j + shift_words));
    const __m256i y = _mm256_or_si256(_mm256_and_si256(a, _mm256_set1_epi32(static_cast<int>(upper_mask))),
                                      _mm256_and_si256(b, _mm256_set1_epi32(static_cast<int>(lower_mask))));
    // All ones where the low bit of y (that of b) is set; a compare, not two
    // shifts, to leave the shift ports to the temper.
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(b, one), one);
    const __m256i mag = _mm256_and_si256(odd, _mm256_set1_epi32(static_cast<int>(matrix)));
    return _mm256_xor_si256(_mm256_xor_si256(c, _mm256_srli_epi32(y, 1)), mag);
}

inline __m256i temper_low_byte(__m256i w) noexcept {
    w = _mm256_xor_si256(w, _mm256_srli_epi32(w, 11));
    w = _mm256_xor_si256(w, _mm256_and_si256(_mm256_slli_epi32(w, 7), _mm256_set1_epi32(static_cast<int>(temper_b))));
    w = _mm256_xor_si256(w, _mm256_and_si256(_mm256_slli_epi32(w, 15), _mm256_set1_epi32(static_cast<int>(temper_c))));
    w = _mm256_xor_si256(w, _mm256_srli_epi32(w, 18));
    return _mm256_and_si256(w, _mm256_set1_epi32(0xff));
}
// Eight new words of the state from word j on, stored, and their low bytes.
inline __m256i step(std::uint32_t* state, std::size_t j) noexcept {
    const __m256i w = twist(state, j);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + state_words + j), w);
    return temper_low_byte(w);
}
}  // namespace

void block_avx2(std::uint32_t* state, std::uint8_t* out) noexcept {
    // Output lines are asked for this far ahead of the stores, since writing
    // fresh memory otherwise waits on each line: 32 steps, about the time a
    // line takes to come from memory.
    constexpr std::size_t prefetch_distance = 1024;
    // The packs work within each 128-bit lane; one permute at the end puts the
    // 32 bytes of a step back in word order.
    const __m256i word_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (std::size_t j = 0; j < block_words; j += 32) {
        __builtin_prefetch(out + j + prefetch_distance, 1, 3);
        // Four named values, not an array: under AddressSanitizer an array
        // lives in memory, and its checked stores and loads cost a third of
        // the generator's time.
        const __m256i bytes0 = step(state, j);
        const __m256i bytes1 = step(state, j + 8);
        const __m256i bytes2 = step(state, j + 16);
        const __m256i bytes3 = step(state, j + 24);
        const __m256i packed =
            _mm256_packus_epi16(_mm256_packs_epi32(bytes0, bytes1), _mm256_packs_epi32(bytes2, bytes3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_permutevar8x32_epi32(packed, word_order));
    }
}

}  // namespace ostrivane::mt19937
OSTRIVANE_KERNEL_END
