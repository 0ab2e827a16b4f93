// The library's calls: the benchmark's "fast" kernels, their 32-bit counts
// flushed into the caller's, a plain loop or four tables for small buffers,
// a small alphabet's own count, and the split over the library's own team.
#include "ostrivane/histogram.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "library/byte_histogram.hpp"
#include "library/add_counts.hpp"
#include "library/clear_counts.hpp"
#include "library/counting_team.hpp"
#include "library/small_counts.hpp"

namespace ostrivane {

namespace {
// A team gets no more threads than it has shares of this size.
constexpr std::size_t smallest_share = std::size_t{64} << 10;
// Below this the parallel call counts on the calling thread alone. Measured
// with bench/parallel_call on the 15-core Zen 5 machine (12 CPUs, medians,
// us), warm team against one thread: 64 KiB 23.4/23.4, 128 KiB 46.7/44.9,
// 192 KiB 43.4/74.6, 256 KiB 56.1/89.5, 1 MiB 102/372, 4 MiB 218/1547.
constexpr std::size_t parallel_smallest = 3 * smallest_share;

// The team for a parallel call of `size` bytes in `parts` parts that asks for
// `threads` (0: the default): no more threads than shares or parts.
std::size_t team_for(std::size_t size, int threads, std::size_t parts) noexcept {
    const auto allowed = static_cast<std::size_t>(counting_threads(threads));
    return std::max<std::size_t>(1, std::min({allowed, size / smallest_share, parts}));
}

// The 32-bit calls' counts are exact below this size.
constexpr std::uint64_t count32_limit = std::uint64_t{1} << 32;

// A call's refusal, the first that applies: a null pointer, a size of
// `limit` or more where one is given (the 32-bit calls'), a refused
// OSTRIVANE_KERNEL; 0 for none.
int check(const void* data, std::size_t size, const void* counts, std::uint64_t limit = 0) noexcept {
    if (counts == nullptr) return OSTRIVANE_ERROR_NULL_COUNTS;
    if (data == nullptr && size != 0) return OSTRIVANE_ERROR_NULL_DATA;
    if (limit != 0 && static_cast<std::uint64_t>(size) >= limit) return OSTRIVANE_ERROR_TOO_LARGE;
    if (!kernel_variable_error().empty()) return OSTRIVANE_ERROR_BAD_KERNEL;
    return 0;
}

// Whether the counts may be written while the data is still being read:
// they lie apart from it.
bool apart(const std::uint8_t* data, std::size_t size, const void* counts, std::size_t counts_bytes) noexcept {
    const auto d = reinterpret_cast<std::uintptr_t>(data), c = reinterpret_cast<std::uintptr_t>(counts);
    return c + counts_bytes <= d || d + size <= c;
}

// Adds the counts of data[0, size) to counts[256] (64-bit or 32-bit) in the
// way the small-size table gives for the kernel.
template <class Count>
void add_by_size(const std::uint8_t* data, std::size_t size, Count* counts) noexcept {
    const small_sizes by = small_sizes_for(best_fast_kernel());
    if (size <= by.plain_largest) {
        add_plain(data, size, counts);
    } else if (size <= by.four_tables_largest) {
        add_four_tables(data, size, counts);
    } else {
        add_counts(data, size, counts);
    }
}

// Counts data[0, size) into counts[256] (64-bit or 32-bit), adding to them
// or replacing them. The counts go into `counts` only once every byte has
// been read where they lie inside the data.
template <class Count>
void count_after_reading(const std::uint8_t* data, std::size_t size, Count* counts, bool replace) noexcept {
    constexpr std::size_t counts_bytes = bin_count * sizeof(Count);
    if (apart(data, size, counts, counts_bytes)) {
        if (replace) clear_bytes(counts, counts_bytes);
        add_by_size(data, size, counts);
        return;
    }
    Count total[bin_count] = {};
    add_by_size(data, size, total);
    for (std::size_t b = 0; b < bin_count; ++b) counts[b] = (replace ? 0 : counts[b]) + total[b];
}

// Up to this many bytes the 32-bit call finds the largest value and count
// while counting, at two instructions a byte; past it, a look over the 256
// counts costs less (15 ns here, against 7 ns for 16 bytes and 24 ns for 64).
constexpr std::size_t tracked_largest = 64;

// Adds the counts of data[0, size) to counts, finding the largest value and
// count as it goes, at two instructions a byte; false at the first byte
// above `most_value`, before it is counted.
bool add_tracked(const std::uint8_t* data, std::size_t size, std::uint32_t* counts, unsigned most_value, unsigned& top,
                 std::uint32_t& most) noexcept {
    top = 0;
    most = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned b = data[i];
        if (b > most_value) return false;
        top = std::max(top, b);
        most = std::max(most, ++counts[b]);
    }
    return true;
}

// The 32-bit counts of a buffer no larger than tracked_largest that lies
// apart from them, by the plain loop, finding the largest value and count.
void count32_tracked(const std::uint8_t* data, std::size_t size, std::uint32_t* counts, unsigned* max_symbol,
                     std::uint32_t* largest_count) noexcept {
    clear_bytes(counts, bin_count * sizeof *counts);
    unsigned top = 0;
    std::uint32_t most = 0;
    add_tracked(data, size, counts, bin_count - 1, top, most);
    if (max_symbol != nullptr) *max_symbol = top;
    if (largest_count != nullptr) *largest_count = most;
}

// The largest value present in counts[256]: the last non-zero count, looked
// for sixteen counts at a time from the top (most data has high bytes).
unsigned largest_symbol(const std::uint32_t* counts) noexcept {
    constexpr std::size_t group = 16;
    for (std::size_t base = bin_count; base != 0;) {
        base -= group;
        std::uint32_t any = 0;
        for (std::size_t i = 0; i < group; ++i) any |= counts[base + i];
        if (any == 0) continue;
        std::size_t s = base + group - 1;
        while (counts[s] == 0) --s;
        return static_cast<unsigned>(s);
    }
    return 0;
}

// The largest of counts[0, n).
std::uint32_t largest_of(const std::uint32_t* counts, std::size_t n) noexcept {
    std::uint32_t most = 0;
    for (std::size_t b = 0; b < n; ++b) most = std::max(most, counts[b]);
    return most;
}

// The largest of counts[256]. Where every count is below 2^15 (`small`), as
// 16-bit lanes: SSE2 compares eight of those at once, while its lacking
// 32-bit unsigned maximum costs five instructions a lane.
std::uint32_t largest_count_of(const std::uint32_t* counts, bool small) noexcept {
#if defined(__SSE2__)
    if (small) {
        __m128i most[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        for (std::size_t b = 0; b < bin_count; b += 16)
            for (std::size_t k = 0; k < 4; ++k)
                most[k] = _mm_max_epi16(most[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + b + 4 * k)));
        return largest_lane16(_mm_max_epi16(_mm_max_epi16(most[0], most[1]), _mm_max_epi16(most[2], most[3])));
    }
#endif
    (void)small;
    return largest_of(counts, bin_count);
}

// Overwrites counts[0, bins) with the counts of symbols data[0, size), no
// symbol being bins or more, past the plain way's sizes: by tables up to the
// size the small-size table gives for the kernel, and gives their largest;
// past it, by the kernel into counts of all 256 values. Written once every
// byte is read where the counts lie inside the data.
std::uint32_t count_symbols(const std::uint8_t* data, std::size_t size, std::uint32_t* counts, std::size_t bins) noexcept {
    const std::size_t tables_largest = small_sizes_for(best_fast_kernel()).symbols_tables_largest;
    if (size <= tables_largest && apart(data, size, counts, bins * sizeof *counts))
        return count_symbol_tables(data, size, counts, bins);
    std::uint32_t total[bin_count];
    clear_bytes(total, sizeof total);
    add_counts(data, size, total);
    std::memcpy(counts, total, bins * sizeof *counts);
    return bins == bin_count ? largest_count_of(total, size < (std::size_t{1} << 15)) : largest_of(total, bins);
}

// The plain way for the symbols of a small alphabet, size at most
// symbols_plain_most: overwrites counts[0, bins) with the counts of
// data[0, size) and gives their largest value and count, or false at the
// first byte above `most_value` (the counts then written in part). So few
// bytes take no pass over them first, which SSE2 would make a byte at a time
// below 16 and which cost as much as the count (36 symbols of random codes
// at 4 to 15 B: 7.7 to 16.9 ns with it, 5.4 to 12.4 without, on Zen 5), and
// their largest count is found while counting, for less than a look over the
// counts after. A block of 8 bytes or more of one value, which would wait on
// each of its increments in turn, is found from two overlapping words first.
bool count_few_symbols(const std::uint8_t* data, std::size_t size, std::uint32_t* counts, std::size_t bins,
                       unsigned most_value, unsigned& top, std::uint32_t& most) noexcept {
    clear_bytes(counts, bins * sizeof *counts);
    if (size >= sizeof(std::uint64_t)) {
        std::uint64_t first, last;
        std::memcpy(&first, data, sizeof first);
        std::memcpy(&last, data + size - sizeof last, sizeof last);
        if (first == last && first == (first & 0xff) * 0x0101010101010101u) {
            top = static_cast<unsigned>(first & 0xff);
            if (top > most_value) return false;
            counts[top] = most = static_cast<std::uint32_t>(size);
            return true;
        }
    }
    return add_tracked(data, size, counts, most_value, top, most);
}
}  // namespace

}  // namespace ostrivane

extern "C" {

int ostrivane_add_bytes(const void* data, size_t size, uint64_t counts[256]) {
    if (const int error = ostrivane::check(data, size, counts); error != 0) return error;
    ostrivane::count_after_reading(static_cast<const std::uint8_t*>(data), size, counts, false);
    return 0;
}

int ostrivane_count_bytes(const void* data, size_t size, uint64_t counts[256]) {
    if (const int error = ostrivane::check(data, size, counts); error != 0) return error;
    ostrivane::count_after_reading(static_cast<const std::uint8_t*>(data), size, counts, true);
    return 0;
}

int ostrivane_count_bytes32(const void* data, size_t size, uint32_t counts[256], unsigned* max_symbol,
                            uint32_t* largest_count) {
    using namespace ostrivane;
    if (const int error = check(data, size, counts, count32_limit); error != 0) return error;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const bool asked = max_symbol != nullptr || largest_count != nullptr;
    if (asked && size <= tracked_largest && apart(bytes, size, counts, bin_count * sizeof *counts)) {
        count32_tracked(bytes, size, counts, max_symbol, largest_count);
        return 0;
    }
    count_after_reading(bytes, size, counts, true);
    // Both found before either is written.
    const unsigned top = max_symbol != nullptr ? largest_symbol(counts) : 0;
    const std::uint32_t most = largest_count != nullptr ? largest_count_of(counts, size < (std::size_t{1} << 15)) : 0;
    if (max_symbol != nullptr) *max_symbol = top;
    if (largest_count != nullptr) *largest_count = most;
    return 0;
}

int ostrivane_count_symbols32(const void* data, size_t size, uint32_t* counts, unsigned max_symbol_value,
                              unsigned* max_symbol, uint32_t* largest_count) {
    using namespace ostrivane;
    if (const int error = check(data, size, counts, count32_limit); error != 0) return error;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::size_t bins = std::min<std::size_t>(max_symbol_value, bin_count - 1) + 1;
    unsigned top = 0;
    std::uint32_t most = 0;
    if (size <= symbols_plain_most && apart(bytes, size, counts, bins * sizeof *counts)) {
        if (!count_few_symbols(bytes, size, counts, bins, max_symbol_value, top, most))
            return OSTRIVANE_ERROR_SYMBOL_TOO_LARGE;
    } else {
        // A pass over the bytes for their largest and smallest before any
        // count: SSE2 finds both at 16 bytes a step, some 1 to 5% of the
        // count's time; a byte out of the table is refused before it is
        // written, and a block of one value (a run, or a code every symbol
        // has) needs no count.
        const byte_range range = range_of_bytes(bytes, size);
        top = range.highest;
        if (top > max_symbol_value) return OSTRIVANE_ERROR_SYMBOL_TOO_LARGE;
        if (range.lowest == top && size != 0) {
            clear_bytes(counts, bins * sizeof *counts);
            counts[top] = most = static_cast<std::uint32_t>(size);
        } else {
            most = count_symbols(bytes, size, counts, bins);
        }
    }
    // Counts of values no byte has, written after the bytes are read (they
    // may lie in them).
    if (max_symbol_value >= bin_count)
        std::memset(counts + bin_count, 0, (std::size_t{max_symbol_value} + 1 - bin_count) * sizeof *counts);
    if (max_symbol != nullptr) *max_symbol = top;
    if (largest_count != nullptr) *largest_count = most;
    return 0;
}

int ostrivane_count_bytes_parallel(const void* data, size_t size, int threads, uint64_t counts[256]) {
    using namespace ostrivane;
    if (const int error = check(data, size, counts); error != 0) return error;
    if (threads < 0) return OSTRIVANE_ERROR_BAD_THREADS;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (size < parallel_smallest || threads == 1) {
        count_after_reading(bytes, size, counts, true);
        return 0;
    }
    const std::size_t team = team_for(size, threads, SIZE_MAX);
    std::uint64_t total[bin_count] = {};
    count_with_team(bytes, size, static_cast<int>(team - 1), total);
    std::copy(total, total + bin_count, counts);
    return 0;
}

int ostrivane_add_rows_parallel(const void* data, size_t row_size, ptrdiff_t row_stride, size_t rows, int threads,
                                uint64_t* counts) {
    using namespace ostrivane;
    // Rows may overlap: their bytes in all, saturated, only size the team.
    const std::size_t size = row_size != 0 && rows > SIZE_MAX / row_size ? SIZE_MAX : row_size * rows;
    if (const int error = check(data, size, counts); error != 0) return error;
    if (threads < 0) return OSTRIVANE_ERROR_BAD_THREADS;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::size_t team = size >= parallel_smallest && threads != 1 ? team_for(size, threads, rows) : 1;
    count_rows_with_team(bytes, row_size, row_stride, rows, static_cast<int>(team - 1), counts);
    return 0;
}

// The names are views of string literals, and a refusal a text_line: both
// terminated.
const char* ostrivane_kernel_name(void) {
    if (const std::string_view error = ostrivane::kernel_variable_error(); !error.empty()) return error.data();
    return ostrivane::best_fast_kernel().name.data();
}

int ostrivane_kernel_count(void) { return static_cast<int>(ostrivane::fast_kernels.size()); }

const char* ostrivane_kernel_name_at(int i) {
    if (i < 0 || i >= ostrivane_kernel_count()) return nullptr;
    return ostrivane::fast_kernels[static_cast<std::size_t>(i)].name.data();
}

}  // extern "C"
