#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "measure/recount.hpp"
#include "method_table.hpp"

namespace ostrivane {
namespace {

TEST(recount, exact_on_both_sides_of_the_split_and_at_every_alignment) {
    const std::size_t threshold = std::size_t{1} << 20;
    random_bytes bytes(5 * threshold + 64);
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{9}, threshold - 1, threshold, threshold + 7,
                          5 * threshold + 3}) {
        for (std::size_t offset : {0u, 1u, 7u, 13u}) {
            const std::uint8_t* begin = bytes.data() + offset;
            EXPECT_EQ(recount(begin, begin + n), plain_count(begin, begin + n)) << n << " at " << offset;
            EXPECT_EQ(recount_here(begin, begin + n), plain_count(begin, begin + n)) << n << " at " << offset;
        }
    }
}

TEST(recount, callers_on_several_threads_get_their_own_counts) {
    std::vector<random_bytes> data;
    for (std::uint32_t seed = 1; seed <= 4; ++seed) data.emplace_back(3 << 20, seed);
    std::vector<bool> exact(data.size());
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < data.size(); ++i) {
        callers.emplace_back([&, i] {
            const std::uint8_t* begin = data[i].data();
            bool all = true;
            for (int k = 0; k < 5; ++k) all = all && recount(begin, begin + (3 << 20)) == plain_count(begin, begin + (3 << 20));
            exact[i] = all;
        });
    }
    for (std::thread& t : callers) t.join();
    for (bool e : exact) EXPECT_TRUE(e);
}

}  // namespace
}  // namespace ostrivane
