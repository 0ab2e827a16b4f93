#pragma once
// The one way a kernel's translation unit is compiled for its instruction set:
//
//   #include <immintrin.h>            // intrinsics and standard headers first
//   #include "platform/kernel_target.hpp"
//   OSTRIVANE_KERNEL_BEGIN("avx2")
//   #include "..."                    // shared loops the kernel instantiates
//   ... the kernel ...
//   OSTRIVANE_KERNEL_END
//
// Everything between the two, shared headers included, is built for that set,
// and nothing outside them: the rest of the program stays baseline, and
// the kernel runs only where instruction_set_supported() says so. A shared
// header included here must not have been included before in the same unit,
// or its code stays baseline.

#define OSTRIVANE_KERNEL_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
// Clang (the fuzzing build) has no target pragma; it sets the attribute on
// every function the two enclose instead.
#define OSTRIVANE_KERNEL_BEGIN(set) \
    OSTRIVANE_KERNEL_PRAGMA(clang attribute push(__attribute__((target(set))), apply_to = function))
#define OSTRIVANE_KERNEL_END OSTRIVANE_KERNEL_PRAGMA(clang attribute pop)
#else
// On aarch64 the set is an extension, "+simd" for NEON.
#define OSTRIVANE_KERNEL_BEGIN(set) OSTRIVANE_KERNEL_PRAGMA(GCC push_options) OSTRIVANE_KERNEL_PRAGMA(GCC target(set))
#define OSTRIVANE_KERNEL_END OSTRIVANE_KERNEL_PRAGMA(GCC pop_options)
#endif
