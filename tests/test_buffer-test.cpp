#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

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

}  // namespace
}  // namespace ostrivane
