#pragma once
// The AVX-512 intrinsics of the "avx512" kernels (counting and generation),
// from the compiler, or in the emulated build (OSTRIVANE_EMULATED_AVX512) from
// SIMDe's portable implementations, so that the same kernel sources run on any
// x86-64 CPU. Only those kernels' units include this, first. Each is built for
// its own target: its instructions natively, baseline when emulated.

#include <cstdint>

#include "library/kernel_target.hpp"

#if defined(OSTRIVANE_EMULATED_AVX512)

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#include <simde/x86/gfni.h>

namespace ostrivane::fast_detail {

// SIMDe names the mask type apart even with its native aliases on.
using mask64 = simde__mmask64;

// vpcompressb's merging form, which SIMDe lacks: the bytes of `a` that `k`
// selects, in order, at the front; the rest of the bytes from `src`.
inline __m512i compress_bytes(__m512i src, mask64 k, __m512i a) noexcept {
    alignas(64) std::uint8_t in[64], out[64];
    _mm512_store_si512(in, a);
    _mm512_store_si512(out, src);
    unsigned next = 0;
    for (unsigned i = 0; i < 64; ++i)
        if ((k >> i) & 1) out[next++] = in[i];
    return _mm512_load_si512(out);
}

}  // namespace ostrivane::fast_detail

#else

// GCC 12 takes the unspecified source of an unmasked shift or rotate for an
// uninitialized read (a certain one where a loop inlines it).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

OSTRIVANE_KERNEL_BEGIN(OSTRIVANE_TARGET_AVX512)
namespace ostrivane::fast_detail {

using mask64 = __mmask64;

inline __m512i compress_bytes(__m512i src, mask64 k, __m512i a) noexcept { return _mm512_mask_compress_epi8(src, k, a); }

}  // namespace ostrivane::fast_detail
OSTRIVANE_KERNEL_END

#endif
