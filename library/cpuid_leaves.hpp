#pragma once
// The CPUID leaves that the kernel choice reads (0, 1 and 7), each asked once
// per process and kept: a hypervisor traps CPUID (5 us a leaf in the guests
// measured), and the features and the CPU's identity both read leaves 0 and 1.
// x86 only.

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <atomic>
#include <cstddef>

namespace ostrivane {

// EAX, EBX, ECX, EDX of each leaf; leaf 7 (subleaf 0) all 0 where the CPU
// has none.
struct cpuid_leaves {
    unsigned leaf0[4], leaf1[4], leaf7[4];
};

namespace detail {
inline cpuid_leaves ask_cpuid() noexcept {
    cpuid_leaves l{};
    __cpuid(0, l.leaf0[0], l.leaf0[1], l.leaf0[2], l.leaf0[3]);
    __cpuid(1, l.leaf1[0], l.leaf1[1], l.leaf1[2], l.leaf1[3]);
    if (l.leaf0[0] >= 7) __cpuid_count(7, 0, l.leaf7[0], l.leaf7[1], l.leaf7[2], l.leaf7[3]);
    return l;
}
}  // namespace detail

// This CPU's leaves. Kept in atomics, not a static with a guard: a guard
// taken by a thread that fork() interrupts stays locked in the child. Two
// threads may both ask; they store the same words, then the flag.
inline cpuid_leaves cpuid_leaves_here() noexcept {
    constexpr std::size_t words = 12;
    static constinit std::atomic<unsigned> kept[words] = {};
    static constinit std::atomic<bool> known{false};
    cpuid_leaves l;
    unsigned* const w[words] = {&l.leaf0[0], &l.leaf0[1], &l.leaf0[2], &l.leaf0[3], &l.leaf1[0], &l.leaf1[1],
                                &l.leaf1[2], &l.leaf1[3], &l.leaf7[0], &l.leaf7[1], &l.leaf7[2], &l.leaf7[3]};
    if (known.load(std::memory_order_acquire)) [[likely]] {
        for (std::size_t i = 0; i < words; ++i) *w[i] = kept[i].load(std::memory_order_relaxed);
        return l;
    }
    l = detail::ask_cpuid();
    for (std::size_t i = 0; i < words; ++i) kept[i].store(*w[i], std::memory_order_relaxed);
    known.store(true, std::memory_order_release);
    return l;
}

}  // namespace ostrivane
#endif
