/*
 * Checks how the figures of repeated processes are summed up, and which arguments each of those
 * processes is given.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/repeat.hpp"
#include "report/process_spread.hpp"

namespace ostrivane {
namespace {

// Figures may come unsorted, and an even count takes the mean of the middle two: (0.0102 + 0.0105)
// / 2 = 0.01035. A highest figure 1.25 times the lowest is still stable, while 1.2501 times is
// not. Two zeros must count as stable although their quotient is undefined.
TEST(spread_of, gives_the_median_the_extremes_and_whether_they_lie_too_far_apart) {
    const struct {
        std::vector<double> figures;
        double median, lowest, highest;
        bool unstable;
    } cases[] = {
        {{2.0}, 2.0, 2.0, 2.0, false},
        {{3.0, 1.0, 2.0}, 2.0, 1.0, 3.0, true},
        {{1.0, 1.25}, 1.125, 1.0, 1.25, false},  // exactly the bound: still one level
        {{1.0, 1.2501}, 1.12505, 1.0, 1.2501, true},
        {{0.010, 0.011, 0.0105, 0.0102}, 0.01035, 0.010, 0.011, false},
        {{0.0, 0.0}, 0.0, 0.0, 0.0, false},  // nothing measurable agrees with itself
    };
    for (const auto& c : cases) {
        const process_spread s = spread_of(c.figures);
        // Allows for rounding in the last digits, since a median may be a computed mean.
        EXPECT_DOUBLE_EQ(s.median, c.median) << c.figures.size();
        EXPECT_DOUBLE_EQ(s.lowest, c.lowest);
        EXPECT_DOUBLE_EQ(s.highest, c.highest);
        EXPECT_EQ(s.unstable(), c.unstable) << s.ratio();
    }
}

TEST(process_arguments, drop_the_repeat_and_the_format_and_ask_for_json) {
    const struct {
        std::vector<std::string> given, each;
    } cases[] = {
        {{"/repeat:3"}, {"/json"}},
        {{"/csv", "/repeat:5", "/sizes:1", "/fast"}, {"/sizes:1", "/fast", "/json"}},
        {{"/json", "/full", "/terse", "/file:/a b,c"}, {"/full", "/terse", "/file:/a b,c", "/json"}},
    };
    for (const auto& c : cases) EXPECT_EQ(process_arguments(c.given), c.each);
}

}  // namespace
}  // namespace ostrivane
