/*
 * Compares the recount with a plain count over many sizes and alignments, from several threads at
 * once and beyond the range of a 32-bit counter. A final test covers same_counts, the comparison
 * the others lean on, which sets 32-bit signed bins against 64-bit ones.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "measure/recount.hpp"
#include "method_table.hpp"

namespace ostrivane {
namespace {

TEST(recount, exact_on_both_sides_of_the_split_and_at_every_alignment) {
    const std::size_t threshold = std::size_t{1} << 20;
    // The longest range ends at 13 + 5 * threshold + 3, so the 64 spare bytes keep every offset
    // inside the buffer. Size 0 covers the empty range.
    random_bytes bytes(5 * threshold + 64);
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{9}, threshold - 1, threshold, threshold + 7,
                          5 * threshold + 3}) {
        for (std::size_t offset : {0u, 1u, 7u, 13u}) {
            const std::uint8_t* begin = bytes.data() + offset;
            EXPECT_TRUE(same_counts(plain_count(begin, begin + n), recount(begin, begin + n))) << n << " at " << offset;
            EXPECT_TRUE(same_counts(plain_count(begin, begin + n), recount_here(begin, begin + n))) << n << " at " << offset;
        }
    }
}

TEST(recount, callers_on_several_threads_get_their_own_counts) {
    std::vector<random_bytes> data;
    // Each caller gets data from its own seed, so counts mixed up between callers would differ
    // from the plain count.
    for (std::uint32_t seed = 1; seed <= 4; ++seed) data.emplace_back(3 << 20, seed);
    std::vector<bool> exact(data.size());
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < data.size(); ++i) {
        callers.emplace_back([&, i] {
            const std::uint8_t* begin = data[i].data();
            bool all = true;
            for (int k = 0; k < 5; ++k) all = all && same_counts(plain_count(begin, begin + (3 << 20)), recount(begin, begin + (3 << 20)));
            exact[i] = all;
        });
    }
    for (std::thread& t : callers) t.join();
    for (bool e : exact) EXPECT_TRUE(e);
}

// A 32-bit counter would end at 5 here, since 2^32 + 5 wraps round to it.
TEST(recount, counts_past_what_32_bits_hold) {
    // 2^32 + 5 zero bytes that take no memory: every page maps the one zero page.
    const std::size_t n = (std::size_t{1} << 32) + 5;
    void* const pages = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const auto* begin = static_cast<const std::uint8_t*>(pages);
    const wide_counts counted = recount(begin, begin + n);
    munmap(pages, n);
    EXPECT_EQ(counted[0], n);
    for (std::size_t b = 1; b < bin_count; ++b) EXPECT_EQ(counted[b], 0u) << b;
}

// Comparing only the low 32 bits would accept every false case below: -1 and 0xffffffff, for
// instance, share the same bits. Bin 200 alone changes, so it decides each result.
TEST(same_counts, a_counter_that_wrapped_never_matches) {
    byte_histogram h{};
    wide_counts want{};
    EXPECT_TRUE(same_counts(h, want));
    const struct {
        std::int32_t held;
        std::uint64_t counted;
        bool same;
    } cases[] = {
        {7, 7, true},
        {2'147'483'647, 2'147'483'647, true},
        {-2'147'483'647 - 1, 2'147'483'648u, false},  // one past 2^31 - 1, wrapped to negative
        {0, std::uint64_t{1} << 32, false},           // lost 2^32 counts
        {5, (std::uint64_t{1} << 32) + 5, false},
        {-1, 0xffff'ffffu, false},
    };
    for (const auto& c : cases) {
        h[200] = c.held;
        want[200] = c.counted;
        EXPECT_EQ(same_counts(h, want), c.same) << c.held << " against " << c.counted;
    }
}

}  // namespace
}  // namespace ostrivane
