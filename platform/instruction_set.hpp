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
#endif

// Every feature a kernel may name, X(name, zmm_state): the name as GCC's
// target strings and __builtin_cpu_supports both spell it; zmm_state where
// the feature's registers are the AVX-512 state the OS must save.
#if defined(__aarch64__)
// Advanced SIMD (NEON), part of every aarch64 CPU; a target writes "+simd".
#define OSTRIVANE_CPU_FEATURES(X) X(simd, false)
#else
#define OSTRIVANE_CPU_FEATURES(X)                                                                              \
    X(sse2, false) X(popcnt, false) X(bmi, false) X(bmi2, false) X(avx2, false) X(avx512f, true)               \
        X(avx512bw, true) X(avx512vl, true) X(avx512vbmi, true) X(avx512vbmi2, true) X(avx512bitalg, true) \
            X(gfni, false)
#endif

namespace ostrivane {

namespace detail {
#define OSTRIVANE_FEATURE_NAME(name, zmm) #name,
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
// Whether the OS saves and restores the AVX-512 registers (XCR0: the SSE,
// AVX, opmask and both halves of the upper ZMM state), which the CPU's own
// flags do not tell.
inline bool os_saves_avx512_state() noexcept {
    // Leaf 1 is there on every x86-64 CPU; __get_cpuid would ask leaf 0 first.
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(1, a, b, c, d);
    if (!(c & bit_OSXSAVE)) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned avx512_state = 0xe6;
    return (low & avx512_state) == avx512_state;
}

inline cpu_features features_of_this_cpu() noexcept {
    const bool zmm_saved = os_saves_avx512_state();
    cpu_features f;
    std::size_t i = 0;
#define OSTRIVANE_ASK_CPU(name, zmm)                                                             \
    if (__builtin_cpu_supports(#name) && (!(zmm) || zmm_saved)) f.bits |= std::uint32_t{1} << i; \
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
// get the same answer. Asked once because CPUID is slow where a hypervisor
// traps it (5 us a leaf here).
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
