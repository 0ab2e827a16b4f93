#pragma once
// The instruction sets a kernel may be built for, and which of them this CPU
// runs. Kernels live in translation units of their own compiled for their
// set; everything else stays baseline for the architecture (x86-64, or
// ARMv8-A on aarch64).

#include <atomic>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace ostrivane {

// Every set of every architecture, so that every kernel family names them
// all; a family's own table lists those it has. `avx512` is the subset one
// kernel needs: F, BW, VL, VBMI, VBMI2, BITALG and GFNI.
enum class instruction_set { scalar, sse2, avx2, avx512, neon };

constexpr std::string_view instruction_set_name(instruction_set set) noexcept {
    switch (set) {
        case instruction_set::scalar: return "scalar";
        case instruction_set::sse2: return "sse2";
        case instruction_set::avx2: return "avx2";
        case instruction_set::avx512: return "avx512";
        case instruction_set::neon: return "neon";
    }
    return "unknown";
}

namespace detail {
#if defined(__x86_64__)
// Whether the OS saves and restores the AVX-512 registers (XCR0: the SSE,
// AVX, opmask and both halves of the upper ZMM state), which the CPU's own
// flags do not tell.
inline bool os_saves_avx512_state() noexcept {
    // Leaf 1 is there on every x86-64 CPU.
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(1, a, b, c, d);
    if (!(c & bit_OSXSAVE)) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned avx512_state = 0xe6;
    return (low & avx512_state) == avx512_state;
}

inline bool cpu_runs_avx512() noexcept {
#if defined(OSTRIVANE_EMULATED_AVX512)
    // The emulated build runs its AVX-512 kernel through portable code.
    return true;
#else
    // Kept in an atomic, not a static: a static's guard, taken by a thread
    // that a fork() interrupts while it asks, stays locked in the child. Two
    // threads may both ask; they get the same answer. Asked once because
    // CPUID is slow where a hypervisor traps it (5 us here).
    static constinit std::atomic<int> known{0};  // 0 not asked, 1 no, 2 yes
    if (const int k = known.load(std::memory_order_relaxed); k != 0) return k == 2;
    const bool runs = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bitalg") &&
                      __builtin_cpu_supports("gfni") && os_saves_avx512_state();
    known.store(runs ? 2 : 1, std::memory_order_relaxed);
    return runs;
#endif
}
#endif
}  // namespace detail

// Whether this CPU runs `set`: scalar and SSE2 are part of x86-64, and NEON
// of every aarch64 CPU; a set of the other architecture never runs.
inline bool instruction_set_supported(instruction_set set) noexcept {
#if defined(__aarch64__)
    return set == instruction_set::scalar || set == instruction_set::neon;
#else
    switch (set) {
        case instruction_set::scalar:
        case instruction_set::sse2: return true;
        case instruction_set::avx2: return __builtin_cpu_supports("avx2");
        case instruction_set::avx512: return detail::cpu_runs_avx512();
        case instruction_set::neon: return false;
    }
    return false;
#endif
}

}  // namespace ostrivane
