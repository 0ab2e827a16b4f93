#include "measure/recount.hpp"

#include <cstring>
#include <vector>

#include "platform/worker_pool.hpp"

namespace ostrivane {

wide_counts recount_here(const std::uint8_t* begin, const std::uint8_t* end) noexcept {
    // Four tables, fed from 8-byte loads, so that runs of one value do not
    // wait on a single counter.
    std::uint64_t tables[4][bin_count] = {};
    const std::uint8_t* p = begin;
    for (; end - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        ++tables[0][w & 0xff];
        ++tables[1][(w >> 8) & 0xff];
        ++tables[2][(w >> 16) & 0xff];
        ++tables[3][(w >> 24) & 0xff];
        ++tables[0][(w >> 32) & 0xff];
        ++tables[1][(w >> 40) & 0xff];
        ++tables[2][(w >> 48) & 0xff];
        ++tables[3][w >> 56];
    }
    for (; p != end; ++p) ++tables[0][*p];
    wide_counts h{};
    for (std::size_t b = 0; b < bin_count; ++b) h[b] = tables[0][b] + tables[1][b] + tables[2][b] + tables[3][b];
    return h;
}

bool same_counts(const byte_histogram& h, const wide_counts& want) noexcept {
    for (std::size_t b = 0; b < bin_count; ++b)
        if (h[b] < 0 || static_cast<std::uint64_t>(h[b]) != want[b]) return false;
    return true;
}

namespace {
// Below this a range is counted on the calling thread: waking workers would
// cost more than it saves.
constexpr std::int64_t split_threshold = std::int64_t{1} << 20;
}  // namespace

wide_counts recount(const std::uint8_t* begin, const std::uint8_t* end) {
    const std::int64_t n = end - begin;
    if (n < split_threshold) return recount_here(begin, end);
    worker_pool& pool = worker_pool::shared();
    const std::int64_t parts = pool.parts();
    std::vector<wide_counts> tables(static_cast<std::size_t>(parts));
    auto count_part = [&](int t) noexcept {
        tables[static_cast<std::size_t>(t)] = recount_here(begin + t * n / parts, begin + (t + 1) * n / parts);
    };
    pool.run(count_part);
    wide_counts h = tables[0];
    for (std::int64_t t = 1; t < parts; ++t)
        for (std::size_t b = 0; b < bin_count; ++b) h[b] += tables[static_cast<std::size_t>(t)][b];
    return h;
}

}  // namespace ostrivane
