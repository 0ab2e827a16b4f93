// The NEON "fast" kernel (aarch64): the run check compares two 16-byte
// vectors, the rest is the shared loop, as the SSE2 kernel on x86-64.
#include <arm_neon.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "library/byte_histogram.hpp"
#include "library/kernel_scratch.hpp"

#include "library/kernel_target.hpp"

OSTRIVANE_KERNEL_BEGIN(OSTRIVANE_TARGET_NEON)
#include "library/fast_count_loop.hpp"

namespace ostrivane::fast_detail {

namespace {
struct neon_step {
    static constexpr bool packs = false;
    static bool same(const std::uint8_t* p) noexcept {
        const uint8x16_t first = vdupq_n_u8(p[0]);
        const uint8x16_t a = vceqq_u8(vld1q_u8(p), first);
        const uint8x16_t b = vceqq_u8(vld1q_u8(p + 16), first);
        return vminvq_u8(vandq_u8(a, b)) == 0xff;
    }
};
}  // namespace

void count_neon(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) noexcept {
    count_loop<neon_step>(begin, end, histogram);
}

}  // namespace ostrivane::fast_detail
OSTRIVANE_KERNEL_END
