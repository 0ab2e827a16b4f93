// The AVX-512 "fast" kernel: bit-sliced counting, with no counter table.
//
// A table counter stores to memory once per byte, and a CPU retires only one
// or two stores a cycle, so every table loop sits near a cycle per byte. This
// kernel stores four vectors per 64 bytes instead:
// - Sorting: each 64-byte vector's bytes are split into four bins by their
//   top two bits, each bin compressed (vpcompressb) to the end of its own
//   buffer.
// - Counting a bin's buffer: a byte's low six bits pick one bit of a 64-bit lane
//   (a rotate of 1), so one vector holds eight bytes as 512 one-bit counters,
//   eight lanes of 64 bins. Carry-save adders (two vpternlogq each) add
//   sixteen such vectors into bit planes of weight 1, 2, 4, 8 and 16; each
//   plane of 16 is counted across its lanes at once: a byte transpose
//   (vpermb), a bit transpose within each 8x8 block (vgf2p8affineqb) and a
//   popcount per byte (vpopcntb) give the 64 bins' counts.
// Built for its instructions in this unit only and called only where the CPU
// has them; the emulated build compiles the same source against portable
// implementations of the intrinsics, so that it runs and is tested anywhere.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "library/avx512_intrinsics.hpp"
#include "library/byte_histogram.hpp"
#include "library/kernel_scratch.hpp"

OSTRIVANE_KERNEL_BEGIN(OSTRIVANE_TARGET_AVX512)

namespace ostrivane::fast_detail {

namespace {

// Input bytes sorted between two countings of the bins: no bin can take more,
// so sorting needs no check of a buffer's fill, and each bin's count within
// one chunk fits the 16-bit sums of its planes. 8 KiB (33 KiB of buffers, in
// L1 on Zen 5) measured 4% quicker than 4 KiB at 128 MiB and 8% quicker than
// 2 KiB; at 256 KiB the three tied.
constexpr std::size_t sort_chunk_bytes = 8192;
// Runs of one value are looked for in blocks of 8 vectors: in each vector of
// a block while the last block had one, else in its first only. On data
// without runs that costs an eighth of a check per vector, which cost 15% of
// the sorting; a stretch of runs is still found within a block.
constexpr std::size_t probe_bytes = 512;
static_assert(sort_chunk_bytes % probe_bytes == 0);
// Input lines are asked for a chunk ahead, a block's worth at a time: on
// buffers past the caches the CPU's own prefetch leaves the sorting waiting
// on memory, which its bins' counting, reading no input, does not hide; the
// more so the more other cores (or guests) stream memory. Zen 5, 15
// interleaved rounds of uniform bytes at 128 MiB, time against none: while
// memory was busy, 2 KiB ahead 0.85, a chunk (8 KiB) 0.81, 4 to 32 KiB within
// 1.5% of that, and the same gain over 2 KiB at 16 MiB; while it was quiet,
// 0.96 to 0.98 on uniform, skewed and text bytes alike. At 64 and 256 KiB
// each tied.
constexpr std::size_t prefetch_bytes = sort_chunk_bytes;
// Bin bytes per round of the carry-save adders: sixteen vectors of eight.
constexpr std::size_t round_bytes = 128;
// A bin's buffer: a chunk, then room for the last whole-vector store past its
// fill, for the zero bytes that pad its last round and for that round's loads
// of up to 7 bytes past them (one_hot).
constexpr std::size_t bin_buffer_bytes = sort_chunk_bytes + round_bytes;
static_assert(round_bytes >= 64 + 7);
constexpr std::size_t bins = 4;
constexpr std::size_t bin_width = bin_count / bins;
// Below this many bytes a table loop is quicker than the fixed cost of
// counting four bins (about 150 ns on Zen 5, where the plain loop took 110 ns
// for 256 bytes, 158 for 384 and 200 for 512; the table kernels' own fixed
// cost, clearing and summing their tables, is more).
constexpr std::size_t smallest_sorted = 384;
// Below smallest_sorted, from this many bytes on, every third byte goes to
// the histogram and the others to two small tables of their own, so that a
// value repeated nearby waits on its last increment a third as often: on
// skewed bytes 1.0 to 1.45 cycles per byte at 256 bytes against 2.2 to 3.1
// for the plain loop, 1.2 to 1.7 against 2.2 to 3.2 at 128 (Zen 5, two
// runs), and on uniform bytes 0.72 against 0.98 at 256. Clearing and adding
// the two tables costs about 40 cycles, more than that saves below 128 bytes
// (uniform, 64 bytes: 1.31 to 1.77 against 0.82 to 1.15).
constexpr std::size_t smallest_split = 128;
constexpr std::size_t split_ways = 3;

struct bin_buffers {
    alignas(64) std::uint8_t bytes[bins][bin_buffer_bytes];
};

// What the sorting counts in, in the thread's kernel scratch: the buffers
// and the 32-bit counts the bins' sums are flushed to.
struct sort_scratch {
    bin_buffers buffers;
    alignas(64) std::uint32_t counts[bin_count];
};
static_assert(sizeof(sort_scratch) <= kernel_scratch_bytes && alignof(sort_scratch) <= kernel_scratch_alignment);

// Where each bin's next byte goes. Kept in locals while sorting: in memory
// beside the buffers, every byte stored could alias them, and each vector
// would wait for the last one's fill to come back from memory.
struct bin_heads {
    std::uint8_t* next[bins];
};

// hi:lo = a + b + c, bit by bit. The majority is taken from the parity and
// b, c rather than from a, b, c: vpternlogq overwrites its first operand, so
// two functions of the same three inputs cost a register copy each time,
// 17 copies a round; without them the kernel took 2 to 6% less time (Zen 5).
inline void add3(__m512i& hi, __m512i& lo, __m512i a, __m512i b, __m512i c) noexcept {
    lo = _mm512_ternarylogic_epi64(a, b, c, 0x96);   // parity
    hi = _mm512_ternarylogic_epi64(b, c, lo, 0xd4);  // majority: (b & c) | (~parity & (b | c))
}

// Lane l's qword, byte i, moves to qword i, byte l: qword i then holds bins
// 8i..8i+7 of all eight lanes.
struct transpose_index {
    alignas(64) std::uint8_t bytes[64];
};
constexpr transpose_index make_transpose_index() {
    transpose_index t{};
    for (unsigned i = 0; i < 8; ++i)
        for (unsigned l = 0; l < 8; ++l) t.bytes[8 * i + l] = static_cast<std::uint8_t>(8 * l + i);
    return t;
}
constexpr transpose_index transpose_bytes = make_transpose_index();
inline __m512i byte_transpose() noexcept { return _mm512_load_si512(transpose_bytes.bytes); }

// The count of each of the 64 bins in a plane, one byte each (0 to 8): with
// each qword an 8x8 bit matrix of lanes by bins, the affine transform of the
// bytes 1 << k by that matrix gathers bin k's bit of every lane into byte k.
inline __m512i count_plane(__m512i plane, __m512i transpose) noexcept {
    const __m512i by_bin = _mm512_permutexvar_epi8(transpose, plane);
    const __m512i single_bits = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
    return _mm512_popcnt_epi8(_mm512_gf2p8affine_epi64_epi8(single_bits, by_bin, 0));
}

// Eight one-bit counters from the bytes at position J of the lanes at q: a
// rotate uses only the low six bits of its count, and the load from q + J
// puts byte J of each lane there: loads instead of shifts, which took 2 to
// 4% more time (Zen 5, 256 KiB).
template <int J>
inline __m512i one_hot(const std::uint8_t* q, __m512i one) noexcept {
    return _mm512_rolv_epi64(one, _mm512_loadu_si512(q + J));
}

// The eight one-hot vectors of the 64 bytes at q into the planes, returning
// the carries of weight 8.
inline __m512i add_eight(const std::uint8_t* q, __m512i one, __m512i& ones, __m512i& twos, __m512i& fours) noexcept {
    __m512i twos_a, twos_b, fours_a, fours_b, eights;
    add3(twos_a, ones, ones, one_hot<0>(q, one), one_hot<1>(q, one));
    add3(twos_b, ones, ones, one_hot<2>(q, one), one_hot<3>(q, one));
    add3(fours_a, twos, twos, twos_a, twos_b);
    add3(twos_a, ones, ones, one_hot<4>(q, one), one_hot<5>(q, one));
    add3(twos_b, ones, ones, one_hot<6>(q, one), one_hot<7>(q, one));
    add3(fours_b, twos, twos, twos_a, twos_b);
    add3(eights, fours, fours, fours_a, fours_b);
    return eights;
}

// Each bin's counts as 16-bit sums over several chunks, in the order that
// unpacking bytes to words leaves them: `low` holds bins 16g+0..7 of each
// 128-bit group g, `high` bins 16g+8..15.
struct bin_sums {
    __m512i low[bins], high[bins];
    std::size_t chunks;
};
// Chunks summed before the sums move to 32 bits: each adds at most a chunk's
// bytes to a bin.
constexpr std::size_t chunks_per_flush = 65535 / sort_chunk_bytes;

void clear(bin_sums& s) noexcept {
    for (std::size_t k = 0; k < bins; ++k) s.low[k] = s.high[k] = _mm512_setzero_si512();
    s.chunks = 0;
}

// Adds the sums to counts[0..256) and clears them.
void flush(bin_sums& s, std::uint32_t* counts) noexcept {
    for (std::size_t k = 0; k < bins; ++k) {
        alignas(64) std::uint16_t low[32], high[32];
        _mm512_store_si512(low, s.low[k]);
        _mm512_store_si512(high, s.high[k]);
        std::uint32_t* bin = counts + k * bin_width;
        for (unsigned g = 0; g < 4; ++g)
            for (unsigned i = 0; i < 8; ++i) {
                bin[16 * g + i] += low[8 * g + i];
                bin[16 * g + 8 + i] += high[8 * g + i];
            }
    }
    clear(s);
}

// 16-bit lanes of `counts` (bytes) added to low:high, as bin_sums orders them.
inline void add_widened(__m512i& low, __m512i& high, __m512i counts) noexcept {
    const __m512i zero = _mm512_setzero_si512();
    low = _mm512_add_epi16(low, _mm512_unpacklo_epi8(counts, zero));
    high = _mm512_add_epi16(high, _mm512_unpackhi_epi8(counts, zero));
}

// Counts a bin's buffer of `n` bytes into low:high, by their low six bits.
void count_bin(std::uint8_t* bytes, std::size_t n, __m512i& low, __m512i& high) noexcept {
    if (n == 0) return;
    const std::size_t rounded = (n + round_bytes - 1) / round_bytes * round_bytes;
    std::memset(bytes + n, 0, rounded - n);  // zeros, taken off bin 0 below
    const __m512i one = _mm512_set1_epi64(1);
    const __m512i transpose = byte_transpose();
    __m512i ones = _mm512_setzero_si512(), twos = ones, fours = ones, eights = ones;
    __m512i sixteens_low = ones, sixteens_high = ones;
    for (const std::uint8_t* q = bytes; q != bytes + rounded; q += round_bytes) {
        const __m512i eights_a = add_eight(q, one, ones, twos, fours);
        const __m512i eights_b = add_eight(q + 64, one, ones, twos, fours);
        __m512i carries;
        add3(carries, eights, eights, eights_a, eights_b);
        add_widened(sixteens_low, sixteens_high, count_plane(carries, transpose));
    }
    // The planes left, weighted 8, 4, 2 and 1, at most 120 in a byte.
    __m512i rest = count_plane(eights, transpose);
    for (__m512i plane : {fours, twos, ones}) rest = _mm512_add_epi8(_mm512_add_epi8(rest, rest), count_plane(plane, transpose));
    // The padding zeros come off bin 0 (word 0 of low): the sums wrap as
    // 16-bit numbers, and the true counts fit.
    const __m512i padding = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(rounded - n));
    low = _mm512_sub_epi16(_mm512_add_epi16(low, _mm512_slli_epi16(sixteens_low, 4)), padding);
    high = _mm512_add_epi16(high, _mm512_slli_epi16(sixteens_high, 4));
    add_widened(low, high, rest);
}

// Appends v's bytes to the bins by their top two bits; only the bytes `valid`
// selects. Each bin's mask comes from a compare of its own, straight into a
// mask register: deriving the four from two masks in general registers cost
// 11% more time at 256 KiB (Zen 5; uniform, skewed and text bytes alike).
// Unrolled, so that the heads stay in registers at -O2 too: kept in memory,
// each store to a bin waits on its head's last store.
inline void sort_vector(__m512i v, std::uint64_t valid, bin_heads& h) noexcept {
    const __m512i top = _mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xc0)));
#pragma GCC unroll 4
    for (std::size_t k = 0; k < bins; ++k) {
        const mask64 in_bin =
            _mm512_mask_cmpeq_epi8_mask(static_cast<mask64>(valid), top, _mm512_set1_epi8(static_cast<char>(k << 6)));
        // The merging form, its spare bytes taken from v: the zeroing form
        // waits on the register's last value on some CPUs (Zen 4 and 5).
        _mm512_storeu_si512(h.next[k], compress_bytes(v, in_bin, v));
        h.next[k] += std::popcount(static_cast<std::uint64_t>(in_bin));
    }
}

// Vectors of one value, counted at once: into a register while the same
// value goes on, since adding each to its counter in memory would wait on the
// last add.
struct run_counter {
    std::uint32_t* counts;
    std::uint8_t value = 0;
    std::uint32_t bytes = 0;

    // Whether the 64 bytes at p are one value, and if so counts them.
    bool counted(const std::uint8_t* p) noexcept {
        const __m512i v = _mm512_loadu_si512(p);
        if (static_cast<std::uint64_t>(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(*p)))) !=
            ~std::uint64_t{0})
            return false;
        if (*p != value) {
            finish();
            value = *p;
        }
        bytes += 64;
        return true;
    }
    void finish() noexcept {
        counts[value] += bytes;
        bytes = 0;
    }
};

// Counts [begin, end), fewer than smallest_sorted bytes, as smallest_split
// says: 16-bit counters hold them. Their 1 KiB stays on the stack, which
// holds it on any thread: these are the sizes where the scratch's look-up
// would be a share of the count.
void count_split(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) noexcept {
    static_assert(smallest_sorted <= 0xffff);
    alignas(64) std::uint16_t tables[split_ways - 1][bin_count];
    for (auto& table : tables)
        for (std::size_t b = 0; b < bin_count; b += 32) _mm512_store_si512(table + b, _mm512_setzero_si512());
    const std::uint8_t* p = begin;
    for (; static_cast<std::size_t>(end - p) >= split_ways; p += split_ways) {
        ++histogram[p[0]];
        ++tables[0][p[1]];
        ++tables[1][p[2]];
    }
    for (; p != end; ++p) ++histogram[*p];
    // In 256-bit halves: as quick here as widening to 512 bits, and the
    // emulated build's intrinsics have it.
    for (std::size_t b = 0; b < bin_count; b += 8) {
        auto* counts = reinterpret_cast<__m256i*>(histogram.counts.data() + b);
        __m256i sum = _mm256_loadu_si256(counts);
        for (const auto& table : tables)
            sum = _mm256_add_epi32(sum, _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(table + b))));
        _mm256_storeu_si256(counts, sum);
    }
}

// Counts the bins and empties them.
void count_sorted(bin_buffers& b, bin_heads& h, bin_sums& s, std::uint32_t* counts) noexcept {
    for (std::size_t k = 0; k < bins; ++k) {
        count_bin(b.bytes[k], static_cast<std::size_t>(h.next[k] - b.bytes[k]), s.low[k], s.high[k]);
        h.next[k] = b.bytes[k];
    }
    if (++s.chunks == chunks_per_flush) flush(s, counts);
}

}  // namespace

void count_avx512(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) noexcept {
    const std::size_t size = static_cast<std::size_t>(end - begin);
    if (size < smallest_split) {
        for (const std::uint8_t* p = begin; p != end; ++p) ++histogram[*p];
        return;
    }
    if (size < smallest_sorted) return count_split(begin, end, histogram);
    void* const memory = kernel_scratch();
    if (memory == nullptr) [[unlikely]] {
        for (const std::uint8_t* p = begin; p != end; ++p) ++histogram[*p];
        return;
    }
    sort_scratch& scratch = *static_cast<sort_scratch*>(memory);
    bin_buffers& b = scratch.buffers;
    std::uint32_t* const counts = scratch.counts;
    std::memset(counts, 0, sizeof scratch.counts);
    bin_heads h{{b.bytes[0], b.bytes[1], b.bytes[2], b.bytes[3]}};
    bin_sums sums;
    clear(sums);
    const std::uint8_t* p = begin;
    run_counter runs{counts};
    // Whether the last block had a run.
    bool checking = true;
    // Each vector of [q, stop) counted as a run or sorted; whether any was a run.
    auto checked = [&](const std::uint8_t* q, const std::uint8_t* stop, bin_heads& heads) noexcept {
        bool any = false;
        for (; q != stop; q += 64) {
            if (runs.counted(q)) {
                any = true;
            } else {
                sort_vector(_mm512_loadu_si512(q), ~std::uint64_t{0}, heads);
            }
        }
        return any;
    };
    while (static_cast<std::size_t>(end - p) >= sort_chunk_bytes) {
        bin_heads local = h;
        for (const std::uint8_t* stop = p + sort_chunk_bytes; p != stop; p += probe_bytes) {
            // As a number: the address may lie past the buffer, where a
            // pointer may not point.
            const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(p) + prefetch_bytes;
            for (std::size_t line = 0; line < probe_bytes; line += 64)
                __builtin_prefetch(reinterpret_cast<const void*>(ahead + line));
            if (checking) {
                checking = checked(p, p + probe_bytes, local);
            } else if (runs.counted(p)) {
                checked(p + 64, p + probe_bytes, local);
                checking = true;
            } else {
                for (const std::uint8_t* q = p; q != p + probe_bytes; q += 64)
                    sort_vector(_mm512_loadu_si512(q), ~std::uint64_t{0}, local);
            }
        }
        count_sorted(b, local, sums, counts);
    }
    runs.finish();
    // The rest, less than a chunk: whole vectors, then the last bytes through
    // a copy, so that nothing past the end is read.
    for (; end - p >= 64; p += 64) sort_vector(_mm512_loadu_si512(p), ~std::uint64_t{0}, h);
    if (p != end) {
        alignas(64) std::uint8_t last[64] = {};
        const std::size_t n = static_cast<std::size_t>(end - p);
        std::memcpy(last, p, n);
        sort_vector(_mm512_load_si512(last), (std::uint64_t{1} << n) - 1, h);
    }
    count_sorted(b, h, sums, counts);
    flush(sums, counts);
    for (std::size_t v = 0; v < bin_count; ++v) histogram[v] += static_cast<std::int32_t>(counts[v]);
}

}  // namespace ostrivane::fast_detail
OSTRIVANE_KERNEL_END
