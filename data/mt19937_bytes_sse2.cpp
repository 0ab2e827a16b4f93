// The SSE2 generation kernel, four words per vector and sixteen per step, and
// the streaming stores of a parallel fill.
#include <emmintrin.h>

#include "data/mt19937_kernels.hpp"
#include "library/kernel_target.hpp"

OSTRIVANE_KERNEL_BEGIN(OSTRIVANE_TARGET_SSE2)
namespace ostrivane::mt19937 {

namespace {
inline __m128i twist(const std::uint32_t* state, std::size_t j) noexcept {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + j + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + j + shift_words));
    const __m128i y = _mm_or_si128(_mm_and_si128(a, _mm_set1_epi32(static_cast<int>(upper_mask))),
                                   _mm_and_si128(b, _mm_set1_epi32(static_cast<int>(lower_mask))));
    // All ones where the low bit of y is set.
    const __m128i odd = _mm_srai_epi32(_mm_slli_epi32(y, 31), 31);
    const __m128i mag = _mm_and_si128(odd, _mm_set1_epi32(static_cast<int>(matrix)));
    return _mm_xor_si128(_mm_xor_si128(c, _mm_srli_epi32(y, 1)), mag);
}

// Tempered value, masked to its low byte so that the saturating packs keep it.
inline __m128i temper_low_byte(__m128i w) noexcept {
    w = _mm_xor_si128(w, _mm_srli_epi32(w, 11));
    w = _mm_xor_si128(w, _mm_and_si128(_mm_slli_epi32(w, 7), _mm_set1_epi32(static_cast<int>(temper_b))));
    w = _mm_xor_si128(w, _mm_and_si128(_mm_slli_epi32(w, 15), _mm_set1_epi32(static_cast<int>(temper_c))));
    w = _mm_xor_si128(w, _mm_srli_epi32(w, 18));
    return _mm_and_si128(w, _mm_set1_epi32(0xff));
}
// Four new words of the state from word j on, stored, and their low bytes.
inline __m128i step(std::uint32_t* state, std::size_t j) noexcept {
    const __m128i w = twist(state, j);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + state_words + j), w);
    return temper_low_byte(w);
}
}  // namespace

void block_sse2(std::uint32_t* state, std::uint8_t* out) noexcept {
    for (std::size_t j = 0; j < block_words; j += 16) {
        // Four named values, not an array: under AddressSanitizer an array
        // lives in memory, and its checked stores and loads cost a third of
        // the generator's time.
        const __m128i bytes0 = step(state, j);
        const __m128i bytes1 = step(state, j + 4);
        const __m128i bytes2 = step(state, j + 8);
        const __m128i bytes3 = step(state, j + 12);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes0, bytes1), _mm_packs_epi32(bytes2, bytes3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), packed);
    }
}

void stream_block(const std::uint8_t* block, std::uint8_t* out) noexcept {
    for (std::size_t i = 0; i < block_words; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(block + i)));
}

void end_streaming() noexcept { _mm_sfence(); }

}  // namespace ostrivane::mt19937
OSTRIVANE_KERNEL_END
