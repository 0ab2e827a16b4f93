#include <gtest/gtest.h>

#include <vector>

#include "instruments/round_trip.hpp"

namespace ostrivane {
namespace {

TEST(summarize_round_trips, keeps_the_pairs_a_cache_line_can_take_and_names_the_rest) {
    const struct {
        const char* name;
        std::vector<double> pairs;
        double min, max, median;
        std::vector<double> outliers;
    } cases[] = {
        {"one pair", {230}, 230, 230, 230, {}},
        {"odd count", {489, 110, 230}, 110, 489, 230, {}},
        {"even count", {110, 150, 420, 489}, 110, 489, 285, {}},
        // A worker preempted for a scheduler slice: named, not the farthest pair.
        {"a preempted pair", {110, 10565457, 200}, 110, 200, 155, {10565457}},
        {"at the ceiling", {150, longest_line_trip_ns}, 150, longest_line_trip_ns, (150 + longest_line_trip_ns) / 2, {}},
        {"every pair on one CPU", {8'000'000, 4'000'000}, 0, 0, 0, {8'000'000, 4'000'000}},
    };
    for (const auto& c : cases) {
        const round_trip_range r = summarize_round_trips(c.pairs);
        EXPECT_EQ(r.min_ns, c.min) << c.name;
        EXPECT_EQ(r.max_ns, c.max) << c.name;
        EXPECT_EQ(r.median_ns, c.median) << c.name;
        EXPECT_EQ(r.outliers_ns, c.outliers) << c.name;
        EXPECT_EQ(r.any_kept(), c.max > 0) << c.name;
    }
}

}  // namespace
}  // namespace ostrivane
