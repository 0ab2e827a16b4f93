#pragma once
// The one way a kernel's translation unit is compiled for its instructions:
//
//   #include <immintrin.h>            // intrinsics and standard headers first
//   #include "library/kernel_target.hpp"
//   OSTRIVANE_KERNEL_BEGIN(OSTRIVANE_TARGET_AVX2)
//   #include "..."                    // shared loops the kernel instantiates
//   ... the kernel ...
//   OSTRIVANE_KERNEL_END
//
// Everything between the two, shared headers included, is built for that
// target, and nothing outside them: the rest of the program stays baseline.
// The kernel's table line names the same target (kernel_table.hpp), from which
// the kernel's features, and so the CPU check, come. A shared header
// included here must not have been included before in the same unit, or its
// code stays baseline.

// The targets kernels are built for, each named once here: a kernel's unit
// and its table line both use the macro. Baseline kernels name "".
#define OSTRIVANE_TARGET_BASELINE ""
#define OSTRIVANE_TARGET_SSE2 "sse2"
#define OSTRIVANE_TARGET_AVX2 "avx2"
#if defined(OSTRIVANE_EMULATED_AVX512)
// The emulated build's AVX-512 kernels are portable code (SIMDe's
// implementations of the intrinsics), which every x86-64 CPU runs.
#define OSTRIVANE_TARGET_AVX512 "sse2"
#define OSTRIVANE_TARGET_AVX512F "sse2"
#else
// Every instruction the bit-sliced kernel uses, the scalar ones of its mask
// arithmetic (popcnt, bmi, bmi2) among them.
#define OSTRIVANE_TARGET_AVX512 "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx512bitalg,gfni,popcnt,bmi,bmi2"
// The generation kernel's: AVX-512's foundation alone.
#define OSTRIVANE_TARGET_AVX512F "avx512f"
#endif
// On aarch64 a target is an extension.
#define OSTRIVANE_TARGET_NEON "+simd"

#define OSTRIVANE_KERNEL_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
// Clang (the fuzzing build) has no target pragma; it sets the attribute on
// every function the two enclose instead.
#define OSTRIVANE_KERNEL_BEGIN(features) \
    OSTRIVANE_KERNEL_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define OSTRIVANE_KERNEL_END OSTRIVANE_KERNEL_PRAGMA(clang attribute pop)
#else
#define OSTRIVANE_KERNEL_BEGIN(features) \
    OSTRIVANE_KERNEL_PRAGMA(GCC push_options) OSTRIVANE_KERNEL_PRAGMA(GCC target(features))
#define OSTRIVANE_KERNEL_END OSTRIVANE_KERNEL_PRAGMA(GCC pop_options)
#endif
