#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "data/cache_eviction.hpp"
#include "data/data.hpp"
#include "method_table.hpp"

namespace ostrivane {
namespace {

TEST(test_buffer, reused_memory_is_filled_afresh) {
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    seed_engine_type seeds;
    for (std::uint64_t size : {1u << 20, 1000u, 1u << 16, 1u << 21, 17u}) {
        const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, size);
        const std::vector<std::uint8_t> want = oracle_bytes(static_cast<std::uint32_t>(seeds()), size);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.data())) << size;
    }
}

TEST(test_buffer, released_memory_serves_the_next_smaller_buffer) {
    release_test_memory();
    const std::uint8_t* first;
    {
        const test_buffer big(1 << 20);
        first = big.data();
        EXPECT_FALSE(big.reused_memory());
    }
    const test_buffer smaller(1 << 19);
    EXPECT_EQ(smaller.data(), first);
    EXPECT_EQ(smaller.size(), 1u << 19);
    EXPECT_TRUE(smaller.reused_memory());
    const test_buffer second_live(1 << 19);  // nothing kept now: fresh memory
    EXPECT_NE(second_live.data(), first);
    EXPECT_FALSE(second_live.reused_memory());
}

// The flush drops lines, never bytes: ranges on one thread and split over
// the workers, starting and ending inside a line, and an empty one.
TEST(cache_eviction, leaves_every_byte_as_it_was) {
    const std::uint64_t large = eviction_split_threshold + 4099;
    std::vector<std::uint8_t> bytes = oracle_bytes(7u, large + 128);
    const std::vector<std::uint8_t> before = bytes;
    struct range {
        std::uint64_t offset, size;
    };
    for (const range r : {range{0, 0}, range{3, 1}, range{1, 64}, range{17, 4000}, range{0, large}, range{61, large}}) {
        evict_from_caches(bytes.data() + r.offset, r.size);
        EXPECT_EQ(bytes, before) << r.offset << " + " << r.size;
    }
}

}  // namespace
}  // namespace ostrivane
