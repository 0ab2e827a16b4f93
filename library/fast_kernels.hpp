#pragma once
// The library's kernels: the quickest single-thread count here, one kernel of
// a family chosen for the CPU (the benchmark's "fast" method). The table kernels: eight private tables fed from 64-bit
// loads (or four, a variant of the AVX2 kernel); while runs of one value
// turn up, a check on every 32 bytes counts such a run at once, and elsewhere
// only one 32 bytes in 256 is checked, in SSE2 or AVX2 (NEON on aarch64); the
// AVX2 kernels also count a value that dominates the data apart from the
// tables, and the eight-table one counts large buffers two bytes to a store
// in a table of byte pairs. The AVX-512 kernel keeps no
// table: it sorts bytes into four bins and counts each bin bit-sliced.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/byte_histogram.hpp"
#include "library/cpu_identity.hpp"
#include "library/kernel_table.hpp"
#include "library/kernel_target.hpp"
#include "library/text_line.hpp"

namespace ostrivane {

// Counts [begin, end) into the histogram, adding to it.
using fast_kernel_function = void(const std::uint8_t* begin, const std::uint8_t* end,
                                  byte_histogram& histogram) noexcept;
using fast_kernel = kernel<fast_kernel_function>;

// Every kernel counts a call of fewer bytes than this exactly: each count
// stays below 2^31. The program's buffers and the library's flush steps are
// smaller.
inline constexpr std::uint64_t fast_exact_bytes = std::uint64_t{1} << 31;

namespace fast_detail {
// From this size the eight-table AVX2 kernel counts in byte pairs
// (pair_count.hpp), which beat its eight tables on every kind of data, their
// fold included: on Zen 3 the pairs save about 0.1 cycles a byte on random
// bytes (1.02 to 0.9 there), which repays the fold's 20k cycles from about
// 200 KiB; on Zen 5 they took 0.7 to 0.9 of the eight tables' time at
// 256 KiB and 0.8 to 0.9 at 1 MiB and 128 MiB (TSC cycles, one process, 9
// rounds).
inline constexpr std::size_t pair_smallest = std::size_t{256} << 10;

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

// What the measurement below chose on the CPUs it was run on, so that they
// choose without it: on a CPU of `vendor` and `family` whose widest kernel
// of the table is `widest`, the kernel `chosen`. A CPU not listed measures.
struct measured_choice {
    cpu_vendor vendor;
    unsigned family;
    std::string_view widest, chosen;
};
#if defined(__aarch64__)
// One kernel besides the scalar one: nothing to measure.
inline constexpr std::array<measured_choice, 0> fast_kernel_measured{};
#else
inline constexpr std::array fast_kernel_measured{
    // Zen 3: the eight-table AVX2 kernel (byte pairs from pair_smallest);
    // the four tables measured slower.
    measured_choice{cpu_vendor::amd, 25, "avx2", "avx2"},
    // Zen 5: the AVX-512 kernel, in every measurement, at 0.4 to 0.5 of the
    // table kernels' time.
    measured_choice{cpu_vendor::amd, 26, "avx512", "avx512"},
};
#endif
// Every row names kernels of the table, and never a wider one than its CPU runs.
// (Indices, not pointers: GCC's sanitizer builds cannot compare pointers
// into the table at compile time.)
consteval bool measured_choices_hold() {
    auto index = [](std::string_view name) {
        std::size_t i = 0;
        while (i < fast_kernels.size() && fast_kernels[i].name != name) ++i;
        return i;
    };
    for (const measured_choice& m : fast_kernel_measured)
        if (index(m.widest) == fast_kernels.size() || index(m.chosen) > index(m.widest)) return false;
    return true;
}
static_assert(measured_choices_hold(), "a measured choice names a kernel the table lacks, or a wider one");

namespace fast_detail {
// The kernel once chosen, null before: published by whichever thread
// chooses first, so that every thread, and every child forked while one was
// choosing, either finds it or chooses for itself; none waits. A variable
// that cannot be used is never kept, so that every call refuses it. Read
// here, inline, because every call of the library reads it first.
inline constinit std::atomic<const fast_kernel*> chosen_kernel{nullptr};
// The calling thread's choice, where none is kept yet.
const fast_kernel& kernel_chosen_here() noexcept;
std::string_view variable_refused_here() noexcept;
}  // namespace fast_detail

// The kernel "fast" uses: the one OSTRIVANE_KERNEL names, or else the one
// chosen for this CPU (see choose_fast_kernel), chosen at the first call.
// Where the variable names no kernel this CPU runs, the widest it runs.
// Safe across fork(): a child never waits on its parent's choice.
inline const fast_kernel& best_fast_kernel() noexcept {
    if (const fast_kernel* kept = fast_detail::chosen_kernel.load(std::memory_order_acquire); kept != nullptr)
        [[likely]] return *kept;
    return fast_detail::kernel_chosen_here();
}

// Why OSTRIVANE_KERNEL cannot be used (unknown name, or a kernel this CPU
// does not run), one line; empty where it is unset or good. Valid until the
// calling thread's next call.
inline std::string_view kernel_variable_error() noexcept {
    if (fast_detail::chosen_kernel.load(std::memory_order_acquire) != nullptr) [[likely]] return {};
    return fast_detail::variable_refused_here();
}

// How a kernel was chosen.
enum class kernel_chosen_by {
    variable,        // OSTRIVANE_KERNEL names it
    only_candidate,  // the CPU runs no other kernel but the scalar one
    known_cpu,       // fast_kernel_measured lists the CPU
    measurement,     // the quickest in a short measurement
};

// The choice itself, for its test: `setting` is the variable's value, null
// where it is unset; `cpu` the CPU's identity (cpu_identity_here()). On error,
// `kernel` is the widest this CPU runs.
struct fast_kernel_choice {
    const fast_kernel* kernel;
    kernel_chosen_by how;
    text_line error;
};
fast_kernel_choice choose_fast_kernel(const char* setting, cpu_identity cpu) noexcept;

}  // namespace ostrivane
