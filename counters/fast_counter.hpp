#pragma once
// "fast": the quickest single-thread counter here. Eight private tables fed
// from 64-bit loads; while runs of one value turn up, a check on every 32
// bytes counts such a run at once, and elsewhere only one 32 bytes in 256 is
// checked. The check runs in SSE2 or AVX2, chosen by the CPU (NEON on
// aarch64). The AVX2 kernel also counts a value that dominates the data apart
// from the tables.

#include <cstdint>

#include "counters/byte_histogram.hpp"
#include "platform/instruction_set.hpp"

namespace ostrivane {

// The "fast" kernels, each forced in turn by the tests.
#if defined(__aarch64__)
inline constexpr instruction_set fast_kernels[] = {instruction_set::scalar, instruction_set::neon};
#else
inline constexpr instruction_set fast_kernels[] = {instruction_set::scalar, instruction_set::sse2,
                                                   instruction_set::avx2};
#endif

// Counts [begin, end) into the histogram, adding to it, with the kernel for
// `set` (which this CPU must run).
void count_fast(instruction_set set, const std::uint8_t* begin, const std::uint8_t* end,
                byte_histogram& histogram) noexcept;

// The kernel the calling thread's last count_fast ran, so a test can tell
// that a forced kernel really ran.
instruction_set last_fast_kernel() noexcept;

// The kernel "fast" uses: the widest this CPU runs, chosen once.
instruction_set best_fast_kernel() noexcept;

// Adds to the histogram.
struct fast_counter {
    static constexpr std::string_view label() noexcept { return "fast"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) const noexcept {
        count_fast(best_fast_kernel(), begin, end, histogram);
    }
};

// "fast" with its kernel fixed, for tests and benchmarks of each kernel.
template <instruction_set Set>
struct fast_counter_on {
    static constexpr std::string_view label() noexcept { return "fast"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) const noexcept {
        count_fast(Set, begin, end, histogram);
    }
};

}  // namespace ostrivane
