#pragma once
// The counts of buffers too small to pay for a kernel's fixed cost (a
// histogram of 32-bit counts cleared and added into the caller's, and the
// table kernels' 8 KiB of tables cleared and summed): a plain loop, or four
// tables, straight into the caller's counts, and a small alphabet's symbols
// in two, four or eight tables of its size. Which one counts a size, for
// each kernel, is the table below.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "library/byte_histogram.hpp"
#include "library/clear_counts.hpp"
#include "library/fast_kernels.hpp"

namespace ostrivane {

#if defined(__SSE2__)
// The largest of eight signed 16-bit lanes, as an unsigned count.
inline std::uint32_t largest_lane16(__m128i m) noexcept {
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0x4e));
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0xb1));
    m = _mm_max_epi16(m, _mm_shufflelo_epi16(m, 0xb1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(m) & 0xffff);
}
#endif

// Adds the counts of data[0, size) to counts[].
template <class Count>
inline void add_plain(const std::uint8_t* data, std::size_t size, Count* counts) noexcept {
    for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
}

// The most bytes add_four_tables takes: its own three tables hold 16-bit
// counts of one byte in four each, summed in 16 bits.
inline constexpr std::size_t four_tables_most = std::size_t{4} * (0xffff / 3);

// Adds the counts of data[0, size), size at most four_tables_most, to
// counts[256]. The bytes of each 32-bit load go to four tables, the caller's
// counts one of them, so that a value repeated within four bytes does not
// wait for its previous increment to reach memory. At the sizes they count,
// the other three tables' clearing and summing is most of their cost: so
// they hold 16-bit counts (half the memory), summed in 16 bits before the one
// widening add into the caller's. That took their fixed cost on Zen 5 from
// 62 to 39 ns (bench/small_sizes at 1 B, against the plain loop).
template <class Count>
inline void add_four_tables(const std::uint8_t* data, std::size_t size, Count* counts) noexcept {
    alignas(16) std::uint16_t more[3][bin_count];
    // Cleared by memset: its rep stos pays for its start at 1.5 KiB, where
    // 16-byte stores took 768 B of one value 10% longer.
    std::memset(more, 0, sizeof more);
    const std::uint8_t* p = data;
    for (const std::uint8_t* const last = data + (size & ~std::size_t{3}); p != last; p += 4) {
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
        ++counts[w & 0xff];
        ++more[0][(w >> 8) & 0xff];
        ++more[1][(w >> 16) & 0xff];
        ++more[2][w >> 24];
    }
    for (; p != data + size; ++p) ++counts[*p];
#if defined(__SSE2__)
    auto at = [&](std::size_t t, std::size_t b) { return reinterpret_cast<__m128i*>(&more[t][b]); };
    constexpr std::size_t lanes = 8;
    for (std::size_t b = 0; b < bin_count; b += lanes)
        _mm_store_si128(at(0, b), _mm_add_epi16(_mm_add_epi16(_mm_load_si128(at(0, b)), _mm_load_si128(at(1, b))),
                                                _mm_load_si128(at(2, b))));
#else
    for (std::size_t b = 0; b < bin_count; ++b) more[0][b] = static_cast<std::uint16_t>(more[0][b] + more[1][b] + more[2][b]);
#endif
    for (std::size_t b = 0; b < bin_count; ++b) counts[b] += static_cast<Count>(more[0][b]);
}

// The most bytes count_symbol_tables takes: its tables hold 16-bit counts,
// summed in 16 bits and compared as signed.
inline constexpr std::size_t symbol_tables_most = 0x7fff;

// The bytes a small alphabet's plain way takes, on every kernel: it finds a
// block of one value from two overlapping 64-bit words. Tables of the
// alphabet's size win from 32 B, the plain loop below (bench/small_sizes).
// It is no column of the table below: looking a row up cost 0.5 to 1 ns of
// calls that take 4 to 9 (bench/tiny_calls, 1 to 8 B).
inline constexpr std::size_t symbols_plain_most = 2 * sizeof(std::uint64_t);

namespace symbol_detail {
// count_symbol_tables in `ways` tables, 2, 4 or 8, fed from 64-bit loads.
template <std::size_t ways>
inline std::uint32_t count_in_tables(const std::uint8_t* data, std::size_t size, std::uint32_t* counts,
                                     std::size_t bins) noexcept {
    static_assert(ways == 2 || ways == 4 || ways == 8, "a 64-bit load's bytes are dealt evenly to the tables");
    // One clear for them all; the alphabet's size is rounded up to eight
    // counts, so that a step below reads each table's counts from 16 bytes.
    alignas(16) std::uint16_t tables[ways * bin_count];
    const std::size_t apart = (bins + 7) & ~std::size_t{7};
    clear_bytes(tables, ways * apart * sizeof tables[0]);
    std::uint16_t* t[ways];
    for (std::size_t k = 0; k < ways; ++k) t[k] = tables + k * apart;
    const std::uint8_t* p = data;
    for (const std::uint8_t* const last = data + (size & ~std::size_t{7}); p != last; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        ++t[0][w & 0xff];
        ++t[1 % ways][(w >> 8) & 0xff];
        ++t[2 % ways][(w >> 16) & 0xff];
        ++t[3 % ways][(w >> 24) & 0xff];
        ++t[4 % ways][(w >> 32) & 0xff];
        ++t[5 % ways][(w >> 40) & 0xff];
        ++t[6 % ways][(w >> 48) & 0xff];
        ++t[7 % ways][w >> 56];
    }
    for (; p != data + size; ++p) ++t[0][*p];
    std::uint32_t most = 0;
    std::size_t b = 0;
#if defined(__SSE2__)
    // Eight counts a step, widened to 32 bits as they are stored; the last
    // step overlaps the one before it, rather than leaving a rest to add a
    // count at a time (four of 36 symbols cost as much as the 32 before).
    __m128i top = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    auto step = [&](std::size_t from) {
        auto in = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t[k] + from)); };
        __m128i n = _mm_add_epi16(in(0), in(1));
        if constexpr (ways >= 4) n = _mm_add_epi16(n, _mm_add_epi16(in(2), in(3)));
        if constexpr (ways == 8)
            n = _mm_add_epi16(n, _mm_add_epi16(_mm_add_epi16(in(4), in(5)), _mm_add_epi16(in(6), in(7))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + from), _mm_unpacklo_epi16(n, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + from + 4), _mm_unpackhi_epi16(n, zero));
        top = _mm_max_epi16(top, n);
    };
    for (; b + 8 <= bins; b += 8) step(b);
    if (b != bins && bins >= 8) {
        step(bins - 8);
        b = bins;
    }
    most = largest_lane16(top);
#endif
    for (; b < bins; ++b) {
        std::uint32_t n = 0;
        for (std::uint16_t* const table : t) n += table[b];
        counts[b] = n;
        most = n > most ? n : most;
    }
    return most;
}
}  // namespace symbol_detail

// Overwrites counts[0, bins) with the counts of data[0, size), where no byte
// is bins or more and size is at most symbol_tables_most, and gives the
// largest of them. A small alphabet's codes repeat a value within a few
// bytes far more often than bytes do, so the bytes of each 64-bit load go to
// tables of their own, all on the stack (so no store into the caller's
// counts can be taken for one into the data), the largest count found as
// they are summed. Their clearing and summing is much of the cost at the
// sizes they count, so they hold 16-bit counts, lie the alphabet's size
// apart, and are fewer the shorter the data: every table costs some 2 ns
// for each eight symbols of the alphabet, while the codes of text (two or
// three values) wait on each increment of a table in turn. Measured on Zen
// 5 with 13, 36 and 53 symbols of text and random bytes at 16 to 256 B: two
// tables were quickest to 32 B (0.8 to 0.9 of four's time), eight from
// twice the tables' width and 32 B more (text's codes 0.84 to 1.0 of four's
// time there, random codes 1.0 to 1.2). Against four 32-bit
// tables, eight took the worst of those alphabets at 257 to 512 B from 1.10
// to 0.89 of a compressor's four-table loop (bench/client_calls).
inline std::uint32_t count_symbol_tables(const std::uint8_t* data, std::size_t size, std::uint32_t* counts,
                                       std::size_t bins) noexcept {
    constexpr std::size_t two_tables_largest = 32;
    const std::size_t apart = (bins + 7) & ~std::size_t{7};
    if (size <= two_tables_largest) return symbol_detail::count_in_tables<2>(data, size, counts, bins);
    if (size < 2 * apart + 32) return symbol_detail::count_in_tables<4>(data, size, counts, bins);
    return symbol_detail::count_in_tables<8>(data, size, counts, bins);
}

// The smallest and the largest byte of data[0, size), both 0 for none:
// sixteen bytes at a time in SSE2, the last sixteen overlapping those before.
struct byte_range {
    unsigned lowest, highest;
};
inline byte_range range_of_bytes(const std::uint8_t* data, std::size_t size) noexcept {
#if defined(__SSE2__)
    constexpr std::size_t lane = 16;
    if (size >= lane) {
        auto at = [&](std::size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)); };
        __m128i high = at(size - lane), low = high;
        std::size_t i = 0;
        // Two pairs of registers, so that each step's max and min need not
        // wait for the step before: the pass took 5 to 9 ns of a 512 B count.
        if (size >= 4 * lane) {
            __m128i high2 = high, low2 = low;
            for (; i + 4 * lane <= size; i += 4 * lane) {
                const __m128i v0 = at(i), v1 = at(i + lane), v2 = at(i + 2 * lane), v3 = at(i + 3 * lane);
                high = _mm_max_epu8(high, _mm_max_epu8(v0, v1));
                low = _mm_min_epu8(low, _mm_min_epu8(v0, v1));
                high2 = _mm_max_epu8(high2, _mm_max_epu8(v2, v3));
                low2 = _mm_min_epu8(low2, _mm_min_epu8(v2, v3));
            }
            high = _mm_max_epu8(high, high2);
            low = _mm_min_epu8(low, low2);
        }
        for (; i + lane <= size; i += lane) {
            const __m128i v = at(i);
            high = _mm_max_epu8(high, v);
            low = _mm_min_epu8(low, v);
        }
        // Both folded into one register, the lowest as 255 - lowest.
        __m128i m = _mm_unpacklo_epi64(_mm_max_epu8(high, _mm_srli_si128(high, 8)),
                                       _mm_xor_si128(_mm_min_epu8(low, _mm_srli_si128(low, 8)), _mm_set1_epi8(-1)));
        m = _mm_max_epu8(m, _mm_srli_epi64(m, 32));
        m = _mm_max_epu8(m, _mm_srli_epi64(m, 16));
        m = _mm_max_epu8(m, _mm_srli_epi64(m, 8));
        return {255 - static_cast<unsigned>(_mm_extract_epi16(m, 4) & 0xff),
                static_cast<unsigned>(_mm_cvtsi128_si32(m) & 0xff)};
    }
#endif
    if (size == 0) return {0, 0};
    unsigned low = 255, high = 0;
    for (std::size_t i = 0; i < size; ++i) {
        low = data[i] < low ? data[i] : low;
        high = data[i] > high ? data[i] : high;
    }
    return {low, high};
}

// How a size is counted in front of a kernel: by the plain loop up to
// `plain_largest` bytes, by four tables up to `four_tables_largest`, and by
// the kernel past that.
// For symbols of a small alphabet (ostrivane_count_symbols32), past the
// plain way's symbols_plain_most bytes: by their tables (count_symbol_tables,
// which cost less to clear and sum) up to `symbols_tables_largest`, and by
// the kernel past that.
struct small_sizes {
    std::size_t plain_largest, four_tables_largest;
    std::size_t symbols_tables_largest;
};

namespace small_detail {
// Measured with bench/small_sizes on the Zen 5 machine (each kernel forced;
// text, executables and compressed files; per-call medians), choosing at
// each size the way whose worst ratio over the three kinds to the quicker
// loop is least. The plain loop's worst is 1.00 to 1.06 at 256 B and 1.27
// at 384 B; four tables cost some 40 ns more than it (1.5 KiB cleared and
// summed), worst 1.07 at 384 B and 1.00 from 768 B. The kernels' own fixed
// cost is 30 to 170 ns: only the AVX-512 kernel beats four tables below 16
// KiB (worst 0.91 at 1 KiB, 0.48 at 4 KiB). Since the calls clear their
// counts with plain stores (clear_counts.hpp) it is the better from 768 B,
// worst 1.10 there against four tables' 1.51, but not at 512 B (1.37
// against 1.16; three runs), so it counts bytes from 513 B; the table
// kernels trail them to 16 KiB (1.11 to 1.31 at 4 KiB), the AVX2 ones as on
// Zen 3, where the kernel took 1.41 to 1.50 of a compressor's loop at 512 B.
// A small alphabet's codes repeat values more: its tables are 1.3 to 3.6
// times quicker than the plain loop from 96 B. On codes the AVX-512 kernel takes 0.55 to 0.79 of four
// tables' time from 768 B but up to 1.42 on one value at 384 B
// (bench/client_calls; one value is no longer counted there), so it counts
// them from 513 B.
struct kernel_sizes {
    std::string_view kernel;
    small_sizes sizes;
};
constexpr std::size_t tables_largest = std::size_t{16} << 10;
#if defined(__aarch64__)
// Not measured on aarch64: its kernels take the row below.
inline constexpr std::array<kernel_sizes, 0> measured{};
#else
inline constexpr std::array measured{
    kernel_sizes{"scalar", {256, tables_largest, tables_largest}},
    kernel_sizes{"sse2", {256, tables_largest, tables_largest}},
    kernel_sizes{"avx2-4tables", {256, tables_largest, tables_largest}},
    kernel_sizes{"avx2", {256, tables_largest, tables_largest}},
    kernel_sizes{"avx512", {256, 512, 512}},
};
#endif
// A kernel the table does not name (unmeasured): the plain loop to 256 B,
// as before the table, and tables for a small alphabet from 17 B.
inline constexpr small_sizes unmeasured{256, 256, tables_largest};

// Every row names a kernel of the table, and each way takes sizes above
// the one before it.
consteval bool measured_sizes_hold() {
    for (const kernel_sizes& m : measured) {
        bool known = false;
        for (const fast_kernel& k : fast_kernels) known |= k.name == m.kernel;
        const small_sizes& s = m.sizes;
        if (!known) return false;
        if (s.plain_largest > s.four_tables_largest || symbols_plain_most > s.symbols_tables_largest ||
            s.four_tables_largest > four_tables_most || s.symbols_tables_largest > symbol_tables_most)
            return false;
    }
    return unmeasured.plain_largest <= unmeasured.four_tables_largest &&
           symbols_plain_most <= unmeasured.symbols_tables_largest &&
           unmeasured.symbols_tables_largest <= symbol_tables_most;
}
static_assert(measured_sizes_hold(), "a row of small sizes names no kernel, its sizes do not rise, or pass its ways'");

consteval auto sizes_by_kernel() {
    std::array<small_sizes, fast_kernels.size()> by{};
    for (std::size_t k = 0; k < fast_kernels.size(); ++k) {
        by[k] = unmeasured;
        for (const kernel_sizes& m : measured)
            if (m.kernel == fast_kernels[k].name) by[k] = m.sizes;
    }
    return by;
}
inline constexpr auto by_kernel = sizes_by_kernel();
}  // namespace small_detail

// The sizes counted in front of `kernel`, one of fast_kernels.
inline small_sizes small_sizes_for(const fast_kernel& kernel) noexcept {
    return small_detail::by_kernel[static_cast<std::size_t>(&kernel - &fast_kernels[0])];
}

}  // namespace ostrivane
