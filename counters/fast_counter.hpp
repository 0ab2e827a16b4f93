#pragma once
// "fast": the quickest single-thread counter here, one kernel of a family
// chosen for the CPU. The table kernels: eight private tables fed from 64-bit
// loads (or four, a variant of the AVX2 kernel); while runs of one value
// turn up, a check on every 32 bytes counts such a run at once, and elsewhere
// only one 32 bytes in 256 is checked, in SSE2 or AVX2 (NEON on aarch64); the
// AVX2 kernels also count a value that dominates the data apart from the
// tables. The AVX-512 kernel keeps no
// table: it sorts bytes into four bins and counts each bin bit-sliced.

#include <cstdint>
#include <string>

#include "counters/byte_histogram.hpp"
#include "platform/kernel_table.hpp"
#include "platform/kernel_target.hpp"

namespace ostrivane {

// Counts [begin, end) into the histogram, adding to it.
using fast_kernel_function = void(const std::uint8_t* begin, const std::uint8_t* end,
                                  byte_histogram& histogram) noexcept;
using fast_kernel = kernel<fast_kernel_function>;

namespace fast_detail {
// Each in its own unit, built for its set; the table below lists those of
// the architecture built for.
fast_kernel_function count_scalar, count_sse2, count_avx2, count_avx2_four_tables, count_avx512, count_neon;
}  // namespace fast_detail

// The "fast" kernels, each forced in turn by the tests; each line's target is
// the one its unit is compiled for.
#if defined(__aarch64__)
inline constexpr kernel_table fast_kernels{
    fast_kernel{"scalar", OSTRIVANE_TARGET_BASELINE, &fast_detail::count_scalar},
    fast_kernel{"neon", OSTRIVANE_TARGET_NEON, &fast_detail::count_neon}};
#else
inline constexpr kernel_table fast_kernels{
    fast_kernel{"scalar", OSTRIVANE_TARGET_BASELINE, &fast_detail::count_scalar},
    fast_kernel{"sse2", OSTRIVANE_TARGET_SSE2, &fast_detail::count_sse2},
    fast_kernel{"avx2-4tables", OSTRIVANE_TARGET_AVX2, &fast_detail::count_avx2_four_tables},
    fast_kernel{"avx2", OSTRIVANE_TARGET_AVX2, &fast_detail::count_avx2},
    fast_kernel{"avx512", OSTRIVANE_TARGET_AVX512, &fast_detail::count_avx512}};
#endif

// Counts with `kernel`, which this CPU must run.
void count_fast(const fast_kernel& kernel, const std::uint8_t* begin, const std::uint8_t* end,
                byte_histogram& histogram) noexcept;

// The kernel the calling thread's last count_fast ran (null before any), so
// a test can tell that a forced kernel really ran.
const fast_kernel* last_fast_kernel() noexcept;

// The variable that names the kernel "fast" uses instead of choosing one.
inline constexpr const char* kernel_variable = "OSTRIVANE_KERNEL";

// The kernel "fast" uses, chosen once: the one OSTRIVANE_KERNEL names, or
// else the quickest of those this CPU runs in a short measurement (about
// half a millisecond, made at the first call). Where the variable names no
// kernel this CPU runs, the widest it runs.
const fast_kernel& best_fast_kernel() noexcept;

// Why OSTRIVANE_KERNEL cannot be used (unknown name, or a kernel this CPU
// does not run), one line; empty where it is unset or good.
const std::string& kernel_variable_error() noexcept;

// The choice itself, for its test: `setting` is the variable's value, null
// where it is unset. On error, `kernel` is the widest this CPU runs.
struct fast_kernel_choice {
    const fast_kernel* kernel;
    std::string error;
};
fast_kernel_choice choose_fast_kernel(const char* setting);

// Adds to the histogram.
struct fast_counter {
    static constexpr std::string_view label() noexcept { return "fast"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) const noexcept {
        count_fast(best_fast_kernel(), begin, end, histogram);
    }
};

// "fast" with kernel fast_kernels[Kernel] forced, for tests and benchmarks
// of each kernel; a kernel past the table does not compile.
template <std::size_t Kernel>
struct fast_counter_on {
    static_assert(Kernel < fast_kernels.size(), "the fast family has no such kernel");
    static constexpr const fast_kernel& kernel = fast_kernels[Kernel];
    static constexpr std::string_view label() noexcept { return "fast"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) const noexcept {
        count_fast(kernel, begin, end, histogram);
    }
};

}  // namespace ostrivane
