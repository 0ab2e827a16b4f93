#pragma once
// The instruction sets a kernel may be built for, and which of them this CPU
// runs. Kernels live in translation units of their own compiled for their
// set; everything else stays baseline for the architecture (x86-64, or
// ARMv8-A on aarch64).

#include <string_view>

namespace ostrivane {

// Every set of every architecture, so that a kernel family's dispatch names
// them all; instruction_sets lists those of the architecture built for.
enum class instruction_set { scalar, sse2, avx2, neon };

#if defined(__aarch64__)
inline constexpr instruction_set instruction_sets[] = {instruction_set::scalar, instruction_set::neon};
#else
inline constexpr instruction_set instruction_sets[] = {instruction_set::scalar, instruction_set::sse2,
                                                       instruction_set::avx2};
#endif

constexpr std::string_view instruction_set_name(instruction_set set) noexcept {
    switch (set) {
        case instruction_set::scalar: return "scalar";
        case instruction_set::sse2: return "sse2";
        case instruction_set::avx2: return "avx2";
        case instruction_set::neon: return "neon";
    }
    return "unknown";
}

// Whether this CPU runs `set`: scalar and SSE2 are part of x86-64, and NEON
// of every aarch64 CPU; a set of the other architecture never runs.
inline bool instruction_set_supported(instruction_set set) noexcept {
#if defined(__aarch64__)
    return set == instruction_set::scalar || set == instruction_set::neon;
#else
    if (set == instruction_set::neon) return false;
    return set != instruction_set::avx2 || __builtin_cpu_supports("avx2");
#endif
}

// The widest set this CPU runs.
inline instruction_set best_instruction_set() noexcept {
#if defined(__aarch64__)
    return instruction_set::neon;
#else
    return instruction_set_supported(instruction_set::avx2) ? instruction_set::avx2 : instruction_set::sse2;
#endif
}

}  // namespace ostrivane
