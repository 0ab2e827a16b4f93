#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "data/fill_plan.hpp"

namespace ostrivane {
namespace {

TEST(fill_plan, parts_are_disjoint_complete_and_start_on_cache_lines) {
    const std::uint64_t cached = std::uint64_t{32} << 20;
    // Empty, smaller than a line, smaller than the cached tail, just above it,
    // not a multiple of anything, and the largest buffer.
    const std::uint64_t sizes[] = {0,          1,          63,         cached - 1, cached,
                                   cached + 1, cached + 64, 100'000'007, std::uint64_t{1} << 27};
    for (int parts : {1, 2, 3, 15}) {
        for (std::uint64_t size : sizes) {
            SCOPED_TRACE(testing::Message() << parts << " parts, size " << size);
            const fill_plan plan(size, cached, parts);
            // The workers' parts in order, then the caller's tail: back to back from 0 to size.
            std::vector<int> order;
            for (int t = 1; t < parts; ++t) order.push_back(t);
            order.push_back(0);
            std::uint64_t at = 0;
            for (int t : order) {
                EXPECT_EQ(plan.begin(t), at) << "part " << t;
                EXPECT_LE(plan.begin(t), plan.end(t)) << "part " << t;
                if (plan.begin(t) != plan.end(t) && plan.begin(t) != size) {
                    EXPECT_EQ(plan.begin(t) % fill_part_alignment, 0u) << "part " << t;
                }
                at = plan.end(t);
            }
            EXPECT_EQ(at, size);
            // The caller always makes at least the cached tail, or everything.
            EXPECT_GE(plan.end(0) - plan.begin(0), std::min(size, cached));
            if (parts == 1 || size <= cached) {
                EXPECT_EQ(plan.head, 0u);
            }
        }
    }
}

TEST(fill_plan, workers_share_the_head_evenly) {
    const fill_plan plan(std::uint64_t{1} << 27, std::uint64_t{32} << 20, 15);
    ASSERT_EQ(plan.head, std::uint64_t{96} << 20);
    for (int t = 1; t < 15; ++t) {
        const std::uint64_t share = plan.end(t) - plan.begin(t);
        EXPECT_NEAR(static_cast<double>(share), static_cast<double>(plan.head) / 14, 64.0) << "part " << t;
    }
}

}  // namespace
}  // namespace ostrivane
