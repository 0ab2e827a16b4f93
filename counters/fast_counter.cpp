// The scalar "fast" kernel and the choice between kernels.
#include "counters/fast_counter.hpp"

#include "counters/fast_count_loop.hpp"

namespace ostrivane {

namespace fast_detail {
// Each built only for its architecture.
void count_sse2(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) noexcept;
void count_avx2(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) noexcept;
void count_neon(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) noexcept;

namespace {
struct word_step {
    static constexpr bool packs = false;
    static bool same(const std::uint8_t* p) noexcept {
        std::uint64_t w[4];
        std::memcpy(w, p, sizeof w);
        const std::uint64_t all = p[0] * 0x0101010101010101ull;
        return ((w[0] ^ all) | (w[1] ^ all) | (w[2] ^ all) | (w[3] ^ all)) == 0;
    }
};
}  // namespace
}  // namespace fast_detail

namespace {
thread_local instruction_set last_kernel = instruction_set::scalar;
}

void count_fast(instruction_set set, const std::uint8_t* begin, const std::uint8_t* end,
                byte_histogram& histogram) noexcept {
    last_kernel = set;
    switch (set) {
#if defined(__aarch64__)
        case instruction_set::neon: fast_detail::count_neon(begin, end, histogram); break;
        case instruction_set::sse2:
        case instruction_set::avx2:
#else
        case instruction_set::sse2: fast_detail::count_sse2(begin, end, histogram); break;
        case instruction_set::avx2: fast_detail::count_avx2(begin, end, histogram); break;
        case instruction_set::neon:
#endif
        // A set of the other architecture is never supported; the scalar kernel counts.
        case instruction_set::scalar: fast_detail::count_loop<fast_detail::word_step>(begin, end, histogram); break;
    }
}

instruction_set last_fast_kernel() noexcept { return last_kernel; }

instruction_set best_fast_kernel() noexcept {
    static const instruction_set best = best_instruction_set();
    return best;
}

}  // namespace ostrivane
