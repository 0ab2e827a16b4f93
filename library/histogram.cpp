// The library's calls: the benchmark's "fast" kernels, their 32-bit counts
// flushed into 64 bits, and the split over an OpenMP team.
#include "ostrivane/histogram.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "counters/byte_histogram.hpp"
#include "counters/fast_counter.hpp"
#include "library/flush.hpp"

namespace ostrivane {

namespace {
// Below this a buffer is counted on the calling thread, and a team gets no
// more threads than it has shares of this size: waking a thread costs more
// than counting that much (about 10 us for 64 KiB on one core).
constexpr std::size_t smallest_share = std::size_t{64} << 10;

void add_counts(const std::uint8_t* data, std::size_t size, std::uint64_t* counts) noexcept {
    const fast_kernel& kernel = best_fast_kernel();
    for_each_flush_step(size, [&](std::size_t from, std::size_t to) {
        byte_histogram h{};
        count_fast(kernel, data + from, data + to, h);
        for (std::size_t b = 0; b < bin_count; ++b) counts[b] += static_cast<std::uint32_t>(h[b]);
    });
}

int check(const void* data, std::size_t size, const std::uint64_t* counts) noexcept {
    if (counts == nullptr) return OSTRIVANE_ERROR_NULL_COUNTS;
    if (data == nullptr && size != 0) return OSTRIVANE_ERROR_NULL_DATA;
    if (!kernel_variable_error().empty()) return OSTRIVANE_ERROR_BAD_KERNEL;
    return 0;
}
}  // namespace

}  // namespace ostrivane

extern "C" {

int ostrivane_add_bytes(const void* data, size_t size, uint64_t counts[256]) {
    if (const int error = ostrivane::check(data, size, counts); error != 0) return error;
    ostrivane::add_counts(static_cast<const std::uint8_t*>(data), size, counts);
    return 0;
}

int ostrivane_count_bytes(const void* data, size_t size, uint64_t counts[256]) {
    if (const int error = ostrivane::check(data, size, counts); error != 0) return error;
    std::fill(counts, counts + ostrivane::bin_count, std::uint64_t{0});
    ostrivane::add_counts(static_cast<const std::uint8_t*>(data), size, counts);
    return 0;
}

int ostrivane_count_bytes_parallel(const void* data, size_t size, int threads, uint64_t counts[256]) {
    using namespace ostrivane;
    if (const int error = check(data, size, counts); error != 0) return error;
    if (threads < 0) return OSTRIVANE_ERROR_BAD_THREADS;
    const std::size_t wanted = static_cast<std::size_t>(threads == 0 ? omp_get_max_threads() : threads);
    const int team = static_cast<int>(std::max<std::size_t>(1, std::min(wanted, size / smallest_share)));
    std::uint64_t total[bin_count] = {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
#pragma omp parallel num_threads(team) if (team > 1) default(none) shared(bytes, size, total)
    {
        // The runtime may give fewer threads than asked for: the shares follow
        // the team it gave.
        const std::size_t parts = static_cast<std::size_t>(omp_get_num_threads());
        const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
        const std::size_t share = size / parts, rest = size % parts;
        const std::size_t from = t * share + std::min(t, rest), to = from + share + (t < rest ? 1 : 0);
        std::uint64_t mine[bin_count] = {};
        add_counts(bytes + from, to - from, mine);
        for (std::size_t b = 0; b < bin_count; ++b) {
#pragma omp atomic update
            total[b] += mine[b];
        }
    }
    std::copy(total, total + bin_count, counts);
    return 0;
}

const char* ostrivane_kernel_name(void) {
    // A view of a string literal: terminated.
    return ostrivane::best_fast_kernel().name.data();
}

}  // extern "C"
