// The library's calls: the benchmark's "fast" kernels, their 32-bit counts
// flushed into 64 bits, and the split over the library's own team.
#include "ostrivane/histogram.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "counters/byte_histogram.hpp"
#include "library/add_counts.hpp"
#include "library/counting_team.hpp"

namespace ostrivane {

namespace {
// A team gets no more threads than it has shares of this size.
constexpr std::size_t smallest_share = std::size_t{64} << 10;
// Below this the parallel call counts on the calling thread alone. Measured
// with bench/parallel_call on the 15-core Zen 5 machine (12 CPUs, medians,
// us), warm team against one thread: 64 KiB 23.4/23.4, 128 KiB 46.7/44.9,
// 192 KiB 43.4/74.6, 256 KiB 56.1/89.5, 1 MiB 102/372, 4 MiB 218/1547.
constexpr std::size_t parallel_smallest = 3 * smallest_share;

int check(const void* data, std::size_t size, const std::uint64_t* counts) noexcept {
    if (counts == nullptr) return OSTRIVANE_ERROR_NULL_COUNTS;
    if (data == nullptr && size != 0) return OSTRIVANE_ERROR_NULL_DATA;
    if (!kernel_variable_error().empty()) return OSTRIVANE_ERROR_BAD_KERNEL;
    return 0;
}

// The counts go into `counts` only once every byte has been read, so that
// the counts may lie inside the data.
void add_after_reading(const std::uint8_t* data, std::size_t size, std::uint64_t* counts, bool replace) noexcept {
    std::uint64_t total[bin_count] = {};
    add_counts(data, size, total);
    for (std::size_t b = 0; b < bin_count; ++b) counts[b] = (replace ? 0 : counts[b]) + total[b];
}
}  // namespace

}  // namespace ostrivane

extern "C" {

int ostrivane_add_bytes(const void* data, size_t size, uint64_t counts[256]) {
    if (const int error = ostrivane::check(data, size, counts); error != 0) return error;
    ostrivane::add_after_reading(static_cast<const std::uint8_t*>(data), size, counts, false);
    return 0;
}

int ostrivane_count_bytes(const void* data, size_t size, uint64_t counts[256]) {
    if (const int error = ostrivane::check(data, size, counts); error != 0) return error;
    ostrivane::add_after_reading(static_cast<const std::uint8_t*>(data), size, counts, true);
    return 0;
}

int ostrivane_count_bytes_parallel(const void* data, size_t size, int threads, uint64_t counts[256]) {
    using namespace ostrivane;
    if (const int error = check(data, size, counts); error != 0) return error;
    if (threads < 0) return OSTRIVANE_ERROR_BAD_THREADS;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (size < parallel_smallest || threads == 1) {
        add_after_reading(bytes, size, counts, true);
        return 0;
    }
    const std::size_t wanted = static_cast<std::size_t>(threads == 0 ? omp_get_max_threads() : threads);
    const std::size_t cap = static_cast<std::size_t>(counting_threads_cap());
    const std::size_t team = std::max<std::size_t>(1, std::min({wanted, cap, size / smallest_share}));
    std::uint64_t total[bin_count] = {};
    count_with_team(bytes, size, static_cast<int>(team - 1), total);
    std::copy(total, total + bin_count, counts);
    return 0;
}

// The names are views of string literals: terminated.
const char* ostrivane_kernel_name(void) { return ostrivane::best_fast_kernel().name.data(); }

int ostrivane_kernel_count(void) { return static_cast<int>(ostrivane::fast_kernels.size()); }

const char* ostrivane_kernel_name_at(int i) {
    if (i < 0 || i >= ostrivane_kernel_count()) return nullptr;
    return ostrivane::fast_kernels[static_cast<std::size_t>(i)].name.data();
}

}  // extern "C"
