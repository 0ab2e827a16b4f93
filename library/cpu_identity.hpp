#pragma once
// Which processor this is, as far as a kernel choice cares: its maker and
// the family number CPUID gives (AMD's Zen 3 and Zen 4 are family 25, Zen 5
// family 26), from the CPUID leaves kept for the process.

#if defined(__x86_64__) || defined(__i386__)
#include <cstring>

#include "library/cpuid_leaves.hpp"
#endif

namespace ostrivane {

enum class cpu_vendor { unknown, amd, intel };

struct cpu_identity {
    cpu_vendor vendor = cpu_vendor::unknown;
    // The family as the vendors number it: the base family, plus the
    // extended family where the base is 15.
    unsigned family = 0;

    constexpr bool operator==(const cpu_identity&) const = default;
};

// This CPU's identity; unknown on other architectures.
inline cpu_identity cpu_identity_here() noexcept {
    cpu_identity id;
#if defined(__x86_64__) || defined(__i386__)
    const cpuid_leaves leaves = cpuid_leaves_here();
    // The vendor string is leaf 0's EBX, EDX, ECX in that order.
    char vendor[12];
    std::memcpy(vendor, &leaves.leaf0[1], 4);
    std::memcpy(vendor + 4, &leaves.leaf0[3], 4);
    std::memcpy(vendor + 8, &leaves.leaf0[2], 4);
    if (std::memcmp(vendor, "AuthenticAMD", 12) == 0) {
        id.vendor = cpu_vendor::amd;
    } else if (std::memcmp(vendor, "GenuineIntel", 12) == 0) {
        id.vendor = cpu_vendor::intel;
    }
    const unsigned a = leaves.leaf1[0];
    const unsigned base = (a >> 8) & 0xf, extended = (a >> 20) & 0xff;
    id.family = base == 0xf ? base + extended : base;
#endif
    return id;
}

// The size of this core's L2 cache in KiB by CPUID (leaf 0x80000006, which
// AMD and Intel both give); 0 where the CPU does not say. One leaf, trapped
// by most hypervisors: a caller that asks often keeps the answer.
inline unsigned l2_cache_kib_here() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0x80000006, &a, &b, &c, &d) == 0) return 0;
    return c >> 16;
#else
    return 0;
#endif
}

}  // namespace ostrivane
