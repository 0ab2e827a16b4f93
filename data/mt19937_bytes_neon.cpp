// The NEON generation kernel (aarch64), four words per vector and sixteen per
// step, and the parallel fill's block copy, which stores plainly here: there
// is no streaming store to leave the caches alone with.
#include <arm_neon.h>

#include <cstring>

#include "data/mt19937_kernels.hpp"
#include "library/kernel_target.hpp"

OSTRIVANE_KERNEL_BEGIN(OSTRIVANE_TARGET_NEON)
namespace ostrivane::mt19937 {

namespace {
inline uint32x4_t twist(const std::uint32_t* state, std::size_t j) noexcept {
    const uint32x4_t a = vld1q_u32(state + j);
    const uint32x4_t b = vld1q_u32(state + j + 1);
    const uint32x4_t c = vld1q_u32(state + j + shift_words);
    const uint32x4_t y = vorrq_u32(vandq_u32(a, vdupq_n_u32(upper_mask)), vandq_u32(b, vdupq_n_u32(lower_mask)));
    // All ones where the low bit of y is set.
    const uint32x4_t odd = vtstq_u32(y, vdupq_n_u32(1));
    const uint32x4_t mag = vandq_u32(odd, vdupq_n_u32(matrix));
    return veorq_u32(veorq_u32(c, vshrq_n_u32(y, 1)), mag);
}

inline uint32x4_t temper(uint32x4_t w) noexcept {
    w = veorq_u32(w, vshrq_n_u32(w, 11));
    w = veorq_u32(w, vandq_u32(vshlq_n_u32(w, 7), vdupq_n_u32(temper_b)));
    w = veorq_u32(w, vandq_u32(vshlq_n_u32(w, 15), vdupq_n_u32(temper_c)));
    return veorq_u32(w, vshrq_n_u32(w, 18));
}
}  // namespace

void block_neon(std::uint32_t* state, std::uint8_t* out) noexcept {
    for (std::size_t j = 0; j < block_words; j += 16) {
        uint32x4_t t[4];
        for (std::size_t k = 0; k < 4; ++k) {
            const uint32x4_t w = twist(state, j + 4 * k);
            vst1q_u32(state + state_words + j + 4 * k, w);
            t[k] = temper(w);
        }
        // Narrowing keeps the low halves: the low byte of each word, in order.
        const uint16x8_t low = vcombine_u16(vmovn_u32(t[0]), vmovn_u32(t[1]));
        const uint16x8_t high = vcombine_u16(vmovn_u32(t[2]), vmovn_u32(t[3]));
        vst1q_u8(out + j, vcombine_u8(vmovn_u16(low), vmovn_u16(high)));
    }
}

void stream_block(const std::uint8_t* block, std::uint8_t* out) noexcept { std::memcpy(out, block, block_words); }

// Plain stores: the pool's join already orders them before the caller goes on.
void end_streaming() noexcept {}

}  // namespace ostrivane::mt19937
OSTRIVANE_KERNEL_END
