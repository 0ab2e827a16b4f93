#pragma once
// The x86-64 instruction sets a kernel may be built for, and which of them this
// CPU runs. Kernels live in translation units of their own compiled for their
// set; everything else stays baseline x86-64.

#include <string_view>

namespace ostrivane {

enum class instruction_set { scalar, sse2, avx2 };

inline constexpr instruction_set instruction_sets[] = {instruction_set::scalar, instruction_set::sse2,
                                                       instruction_set::avx2};

constexpr std::string_view instruction_set_name(instruction_set set) noexcept {
    switch (set) {
        case instruction_set::scalar: return "scalar";
        case instruction_set::sse2: return "sse2";
        case instruction_set::avx2: return "avx2";
    }
    return "unknown";
}

// Whether this CPU runs `set` (scalar and SSE2 are part of x86-64).
inline bool instruction_set_supported(instruction_set set) noexcept {
    return set != instruction_set::avx2 || __builtin_cpu_supports("avx2");
}

// The widest set this CPU runs.
inline instruction_set best_instruction_set() noexcept {
    return instruction_set_supported(instruction_set::avx2) ? instruction_set::avx2 : instruction_set::sse2;
}

}  // namespace ostrivane
