// The AVX-512 generation kernel: sixteen words per vector, sixty-four per step.
// Built for AVX-512F in this unit only and called only where the CPU has it;
// the emulated build compiles the same source against portable intrinsics.
//
// Against the AVX2 kernel it does a third of the operations per word: a
// ternary-logic select for the twist's bit merge, a test mask and a masked
// xor for its matrix term, one ternary-logic op per temper step of the form
// w ^ ((w << s) & c), and a truncating move for the low bytes. Zen 5, pinned,
// 4 and 16 MiB: 11.7 to 12.4 GB/s against 5.2 for AVX2.
#include "library/avx512_intrinsics.hpp"

#include "data/mt19937_kernels.hpp"

OSTRIVANE_KERNEL_BEGIN(OSTRIVANE_TARGET_AVX512F)
namespace ostrivane::mt19937 {

namespace {
// vpternlogd's truth tables, its operands read as 0xf0, 0xcc and 0xaa.
constexpr int select_second_where_first = 0xca;  // a ? b : c, bit by bit
constexpr int xor_and = 0x78;                    // a ^ (b & c)

inline __m512i broadcast(std::uint32_t word) noexcept { return _mm512_set1_epi32(static_cast<int>(word)); }

#if defined(OSTRIVANE_EMULATED_AVX512)
// vpmovdb, which SIMDe lacks: the low byte of each word, in order.
inline __m128i low_bytes(__m512i w) noexcept {
    alignas(64) std::uint32_t words[16];
    alignas(16) std::uint8_t bytes[16];
    _mm512_store_si512(words, w);
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(words[i]);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}
#else
inline __m128i low_bytes(__m512i w) noexcept { return _mm512_cvtepi32_epi8(w); }
#endif

inline __m512i twist(const std::uint32_t* state, std::size_t j) noexcept {
    const __m512i a = _mm512_loadu_si512(state + j);
    const __m512i b = _mm512_loadu_si512(state + j + 1);
    const __m512i c = _mm512_loadu_si512(state + j + shift_words);
    const __m512i y = _mm512_ternarylogic_epi32(broadcast(upper_mask), a, b, select_second_where_first);
    // The matrix term where the low bit of y (that of b) is set.
    const auto odd = _mm512_test_epi32_mask(b, _mm512_set1_epi32(1));
    const __m512i shifted = _mm512_xor_si512(c, _mm512_srli_epi32(y, 1));
    return _mm512_mask_xor_epi32(shifted, odd, shifted, broadcast(matrix));
}

// The low byte of the tempered value (the last step keeps no more).
inline __m128i temper_low_byte(__m512i w) noexcept {
    w = _mm512_xor_si512(w, _mm512_srli_epi32(w, 11));
    w = _mm512_ternarylogic_epi32(w, _mm512_slli_epi32(w, 7), broadcast(temper_b), xor_and);
    w = _mm512_ternarylogic_epi32(w, _mm512_slli_epi32(w, 15), broadcast(temper_c), xor_and);
    return low_bytes(_mm512_xor_si512(w, _mm512_srli_epi32(w, 18)));
}

// Sixteen new words of the state from word j on, stored, and their low bytes
// written to out + j.
inline void step(std::uint32_t* state, std::size_t j, std::uint8_t* out) noexcept {
    const __m512i w = twist(state, j);
    _mm512_storeu_si512(state + state_words + j, w);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), temper_low_byte(w));
}
}  // namespace

constexpr std::size_t step_words = 64;
static_assert(block_words % step_words == 0);

void block_avx512(std::uint32_t* state, std::uint8_t* out) noexcept {
    // Output lines are asked for this far ahead of the stores, since writing
    // memory past the caches otherwise waits on each line. Zen 5, pinned, 128
    // MiB: 8.7 GB/s at 4 and 8 KiB ahead, 8.5 at 16, 7.3 at 1 KiB, 7.1 with
    // none; in the caches all within 2%.
    constexpr std::size_t prefetch_distance = 4096;
    for (std::size_t j = 0; j < block_words; j += step_words) {
        __builtin_prefetch(out + j + prefetch_distance, 1, 3);
        // Each vector's bytes stored on their own: packing the four into
        // one 64-byte store made 8.3 GB/s past the caches and tied in them.
        step(state, j, out);
        step(state, j + 16, out);
        step(state, j + 32, out);
        step(state, j + 48, out);
    }
}

}  // namespace ostrivane::mt19937
OSTRIVANE_KERNEL_END
