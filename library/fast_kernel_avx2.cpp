// The AVX2 "fast" kernels, with eight tables or four: the run check compares
// one 32-byte vector, and a chunk dominated by one value is packed without it
// (pshufb) before counting. On buffers of pair_smallest bytes or more the
// eight-table kernel counts two bytes with one store into a table of byte
// pairs (pair_count.hpp).
// Built for AVX2 in this unit only and called only when the CPU has it.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "library/byte_histogram.hpp"
#include "library/kernel_scratch.hpp"
#include "library/cpu_identity.hpp"

#include "library/kernel_target.hpp"

OSTRIVANE_KERNEL_BEGIN(OSTRIVANE_TARGET_AVX2)
#include "library/fast_count_loop.hpp"
#include "library/pair_count.hpp"

namespace ostrivane::fast_detail {

namespace {

// For each 8-bit mask, the pshufb control that moves the bytes it selects (of
// the low 8 bytes of a vector) to the front, in order; 0x80 clears the rest.
// `high` is the same for the high 8 bytes.
struct pack_controls {
    std::uint64_t low[256], high[256];
};
constexpr pack_controls make_pack_controls() {
    pack_controls c{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t low = 0, high = 0;
        unsigned out = 0;
        for (unsigned i = 0; i < 8; ++i)
            if (mask & (1u << i)) {
                low |= std::uint64_t{i} << (8 * out);
                high |= std::uint64_t{i + 8} << (8 * out);
                ++out;
            }
        for (; out < 8; ++out) {
            low |= std::uint64_t{0x80} << (8 * out);
            high |= std::uint64_t{0x80} << (8 * out);
        }
        c.low[mask] = low;
        c.high[mask] = high;
    }
    return c;
}
alignas(64) constexpr pack_controls controls = make_pack_controls();

template <std::size_t Tables>
struct avx2_step {
    static constexpr bool packs = true;
    static constexpr std::size_t tables = Tables;

    static bool same(const std::uint8_t* p) noexcept {
        const __m256i first = _mm256_set1_epi8(static_cast<char>(p[0]));
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, first)) == -1;
    }

    // One step's 8-byte group: the bytes `keep` selects, to out.
    static std::uint8_t* pack_group(__m128i lane, const std::uint64_t* control, std::uint32_t keep,
                                    std::uint8_t* out) noexcept {
        const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(control + keep));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lane, c));
        return out + std::popcount(keep);
    }

    static std::size_t pack(const std::uint8_t* p, std::uint8_t value, std::uint8_t* out) noexcept {
        const __m256i drop = _mm256_set1_epi8(static_cast<char>(value));
        std::uint8_t* o = out;
        for (std::size_t s = 0; s < chunk_bytes; s += step_bytes) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + s));
            const std::uint32_t keep = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, drop)));
            if (keep == 0) continue;
            const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
            o = pack_group(lo, controls.low, keep & 0xff, o);
            o = pack_group(lo, controls.high, (keep >> 8) & 0xff, o);
            o = pack_group(hi, controls.low, (keep >> 16) & 0xff, o);
            o = pack_group(hi, controls.high, keep >> 24, o);
        }
        return static_cast<std::size_t>(o - out);
    }
};

// Whether this core's L2 holds the pair table with room to spare (at least
// twice its size: Zen 2 and 3 have 512 KiB). Where the table spills to L3
// (256 KiB L2s: Skylake and older Intel cores), each pair's store would wait
// on it, and the eight tables are the better bet. Asked once per process and
// kept, without a lock: a thread that finds no answer asks again.
bool pairs_fit_here() noexcept {
    enum : int { unknown, fits, spills };
    static std::atomic<int> answer{unknown};
    int a = answer.load(std::memory_order_relaxed);
    if (a == unknown) {
        a = std::uint64_t{l2_cache_kib_here()} * 1024 >= 2 * sizeof(pair_table) ? fits : spills;
        answer.store(a, std::memory_order_relaxed);
    }
    return a == fits;
}

}  // namespace

void count_avx2(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) noexcept {
    if (static_cast<std::size_t>(end - begin) >= pair_smallest && pairs_fit_here())
        if (auto* s = static_cast<pair_scratch*>(pair_scratch_memory()); s != nullptr && !s->busy) {
            // busy: a count already in progress on this thread (a signal
            // handler's), which the nested one must leave alone.
            s->busy = true;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            count_with_pairs<avx2_step<8>>(begin, end, *s, histogram);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            s->busy = false;
            return;
        }
    count_loop<avx2_step<8>>(begin, end, histogram);
}

void count_avx2_four_tables(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) noexcept {
    count_loop<avx2_step<4>>(begin, end, histogram);
}

}  // namespace ostrivane::fast_detail
OSTRIVANE_KERNEL_END
