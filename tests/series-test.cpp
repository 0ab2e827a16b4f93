#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measure/series.hpp"
#include "scripted_method.hpp"

namespace ostrivane {
namespace {

TEST(trimmed_mean, drops_fastest_and_slowest_of_twelve) {
    // Scrambled 1..12 s: the middle ten average to 6.5.
    const round_times times{7, 3, 12, 1, 9, 5, 11, 2, 8, 10, 4, 6};
    EXPECT_DOUBLE_EQ(trimmed_mean(times), 6.5);
}

TEST(run_rounds, reports_every_timed_round_in_order_and_never_the_warm_up) {
    scripted_method::calls = 0;
    scripted_clock::ticks = 0;
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    std::vector<std::string> seen;
    const round_times times = run_rounds<scripted_method, scripted_clock>(
        seed_engine, seed_distribution, 64, generator_source{}, [&](const round_result& r) {
            seen.push_back(std::to_string(r.round) + ":" + std::to_string(static_cast<int>(r.seconds)) +
                           (r.verified ? "" : "!"));
        });
    const std::vector<std::string> want{"0:7", "1:3", "2:12!", "3:1", "4:9", "5:5", "6:11", "7:2", "8:8!",
                                        "9:10", "10:4", "11:6"};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(times[2], 12.0);
}

}  // namespace
}  // namespace ostrivane
