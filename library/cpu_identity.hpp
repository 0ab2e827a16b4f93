#pragma once
// Which processor this is, as far as a kernel choice cares: its maker and
// the family number CPUID gives (AMD's Zen 3 and Zen 4 are family 25, Zen 5
// family 26). Two CPUID leaves, 10 us where a hypervisor traps them (5 us
// each here); nothing is kept, so that no state is left half-made across
// fork().

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <cstring>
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
    // Leaves 0 and 1 are there on every x86-64 CPU; __get_cpuid would ask
    // leaf 0 again each time.
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(0, a, b, c, d);
    // The vendor string is EBX, EDX, ECX in that order.
    char vendor[12];
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    if (std::memcmp(vendor, "AuthenticAMD", 12) == 0) {
        id.vendor = cpu_vendor::amd;
    } else if (std::memcmp(vendor, "GenuineIntel", 12) == 0) {
        id.vendor = cpu_vendor::intel;
    }
    __cpuid(1, a, b, c, d);
    const unsigned base = (a >> 8) & 0xf, extended = (a >> 20) & 0xff;
    id.family = base == 0xf ? base + extended : base;
#endif
    return id;
}

}  // namespace ostrivane
