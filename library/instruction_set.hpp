#pragma once
// The instruction-set features a kernel may need, and which of them this CPU
// runs. A kernel names its features once, in the target string its unit is
// compiled for (kernel_target.hpp); its table line reads the same string as a
// feature mask at compile time (features_of), and the CPU check asks for
// every feature of that mask. Everything outside the kernels stays baseline
// for the architecture (x86-64, or ARMv8-A on aarch64).

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include "library/cpuid_leaves.hpp"
#endif

// Every feature a kernel may name, X(name, leaf, register, bit, state): the
// name as GCC's target strings spell it; where CPUID says the CPU has it (leaf
// 1 or 7, the register and bit); and the register state the OS must save for
// it (none, the AVX state or the AVX-512 state).
#if defined(__aarch64__)
// Advanced SIMD (NEON), part of every aarch64 CPU; a target writes "+simd".
#define OSTRIVANE_CPU_FEATURES(X) X(simd, 0, 0, 0, 0)
#else
#define OSTRIVANE_CPU_FEATURES(X)                                                                                  \
    X(sse2, 1, edx, 26, 0) X(popcnt, 1, ecx, 23, 0) X(bmi, 7, ebx, 3, 0) X(bmi2, 7, ebx, 8, 0)                     \
        X(avx2, 7, ebx, 5, 1) X(avx512f, 7, ebx, 16, 2) X(avx512bw, 7, ebx, 30, 2) X(avx512vl, 7, ebx, 31, 2)       \
            X(avx512vbmi, 7, ecx, 1, 2) X(avx512vbmi2, 7, ecx, 6, 2) X(avx512bitalg, 7, ecx, 12, 2) X(gfni, 7, ecx, 8, 0)
#endif

namespace ostrivane {

namespace detail {
#define OSTRIVANE_FEATURE_NAME(name, leaf, reg, bit, state) #name,
inline constexpr std::string_view feature_names[] = {OSTRIVANE_CPU_FEATURES(OSTRIVANE_FEATURE_NAME)};
#undef OSTRIVANE_FEATURE_NAME
inline constexpr std::size_t feature_count = std::size(feature_names);
static_assert(feature_count <= 32);

// Not constexpr: a constant evaluation that reaches it stops the build, as a
// throw would in code built with exceptions (the library is built without).
inline void a_kernel_target_names_a_feature_OSTRIVANE_CPU_FEATURES_lacks() noexcept {}
}  // namespace detail

// A set of features, a bit each in the order of OSTRIVANE_CPU_FEATURES; none
// for a baseline kernel.
struct cpu_features {
    std::uint32_t bits = 0;

    constexpr bool contains(cpu_features other) const noexcept { return (bits & other.bits) == other.bits; }
    constexpr bool operator==(const cpu_features&) const = default;
};

// The features of a target string ("avx2", "avx512f,avx512bw", "+simd"; ""
// for baseline). At compile time a name this architecture does not know
// stops the build.
consteval cpu_features features_of(std::string_view target) {
    cpu_features f;
    while (!target.empty()) {
        const std::size_t comma = target.find(',');
        std::string_view name = target.substr(0, comma);
        if (name.starts_with('+')) name.remove_prefix(1);
        std::size_t i = 0;
        while (i < detail::feature_count && detail::feature_names[i] != name) ++i;
        if (i == detail::feature_count) {
            detail::a_kernel_target_names_a_feature_OSTRIVANE_CPU_FEATURES_lacks();
            return f;
        }
        f.bits |= std::uint32_t{1} << i;
        target = comma == std::string_view::npos ? std::string_view{} : target.substr(comma + 1);
    }
    return f;
}

// The names of the features in `f`, comma-separated ("avx512vbmi2, gfni").
inline std::string feature_list(cpu_features f) {
    std::string list;
    for (std::size_t i = 0; i < detail::feature_count; ++i)
        if (f.bits >> i & 1) list += (list.empty() ? "" : ", ") + std::string(detail::feature_names[i]);
    return list;
}

namespace detail {
#if defined(__x86_64__)
// What the OS saves and restores (XCR0): 1 where the AVX registers (the SSE
// and upper YMM state), 2 where also the AVX-512 ones (opmask and both halves
// of the upper ZMM state), which the CPU's own flags do not tell.
inline int os_saved_state(unsigned leaf1_ecx) noexcept {
    if (!(leaf1_ecx & bit_OSXSAVE)) return 0;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned avx_state = 0x6, avx512_state = 0xe6;
    return (low & avx512_state) == avx512_state ? 2 : (low & avx_state) == avx_state ? 1 : 0;
}

// Read with CPUID itself, not __builtin_cpu_supports, whose runtime asks
// some fifteen leaves in a constructor of every program that links it: 0.1
// ms of each start-up where a hypervisor traps CPUID, called or not. Leaves
// 0, 1 and 7 are enough, each asked once (cpuid_leaves.hpp).
inline cpu_features features_of_this_cpu() noexcept {
    const cpuid_leaves leaves = cpuid_leaves_here();
    const unsigned* const leaf1 = leaves.leaf1;
    const unsigned* const leaf7 = leaves.leaf7;
    const int saved = os_saved_state(leaf1[2]);
    constexpr int ebx = 1, ecx = 2, edx = 3;
    cpu_features f;
    std::size_t i = 0;
#define OSTRIVANE_ASK_CPU(name, leaf, reg, bit, state)                                            \
    if (((leaf == 1 ? leaf1 : leaf7)[reg] >> bit & 1) && saved >= state) f.bits |= std::uint32_t{1} << i; \
    ++i;
    OSTRIVANE_CPU_FEATURES(OSTRIVANE_ASK_CPU)
#undef OSTRIVANE_ASK_CPU
    return f;
}
#else
// Every feature named for aarch64 is part of the architecture.
inline cpu_features features_of_this_cpu() noexcept { return {(std::uint32_t{1} << feature_count) - 1}; }
#endif
}  // namespace detail

// The features this CPU (and its OS) runs, asked once. Kept in an atomic,
// not a static: a static's guard, taken by a thread that a fork() interrupts
// while it asks, stays locked in the child. Two threads may both ask; they
// get the same answer. Kept too, so that XGETBV and the derivation run
// once.
inline cpu_features cpu_features_here() noexcept {
    // Bit 32: asked; the low 32 bits the features.
    static constinit std::atomic<std::uint64_t> known{0};
    constexpr std::uint64_t asked = std::uint64_t{1} << 32;
    if (const std::uint64_t k = known.load(std::memory_order_relaxed); k != 0) return {static_cast<std::uint32_t>(k)};
    const cpu_features here = detail::features_of_this_cpu();
    known.store(asked | here.bits, std::memory_order_relaxed);
    return here;
}

// Whether this CPU runs code built for `needed`.
inline bool cpu_runs(cpu_features needed) noexcept { return cpu_features_here().contains(needed); }

// What `needed` asks that this CPU lacks, as feature_list names it; empty
// where it runs.
inline std::string features_missing(cpu_features needed) {
    return feature_list(cpu_features{needed.bits & ~cpu_features_here().bits});
}

}  // namespace ostrivane
