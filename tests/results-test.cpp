#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "measure/results.hpp"

namespace ostrivane {
namespace {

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
        EXPECT_DOUBLE_EQ(s.median, c.median) << c.figures.size();
        EXPECT_DOUBLE_EQ(s.lowest, c.lowest);
        EXPECT_DOUBLE_EQ(s.highest, c.highest);
        EXPECT_EQ(s.unstable(), c.unstable) << s.ratio();
    }
}

// A row of `processes` (0: a run of one process), the k-th round of each
// taking k + 1 seconds times the process's number; `cut` rounds fewer in the last.
result_row row_of(int processes, int cut = 0) {
    result_row row{.size = 1 << 20, .label = "sse3"};
    for (int p = std::max(processes, 1), first = 1; first <= p; ++first)
        for (int k = 0; k < rounds - (first == p ? cut : 0); ++k)
            row.rounds.push_back({.round = k, .seconds = (k + 1.0) * std::max(first, 1), .process = processes == 0 ? 0 : first});
    return row;
}

TEST(summarize, gives_statistics_only_to_a_row_that_every_process_finished) {
    const struct {
        const char* what;
        int processes, cut;
        bool whole;
        double figure;
    } cases[] = {
        {"one process, twelve rounds", 0, 0, true, 6.5},
        {"one process, cut short", 0, 10, false, 0},
        {"three processes", 3, 0, true, 13.0},  // the median of 6.5, 13 and 19.5
        {"the last process cut short", 3, 10, false, 0},
        {"one of one, cut short", 1, 1, false, 0},
    };
    for (const auto& c : cases) {
        result_row row = row_of(c.processes, c.cut);
        summarize(row, c.processes);
        EXPECT_EQ(row.statistics.has_value(), c.whole) << c.what;
        if (!row.statistics) continue;
        EXPECT_DOUBLE_EQ(row.statistics->figure, c.figure) << c.what;
        EXPECT_EQ(row.statistics->spread.has_value(), c.processes > 0) << c.what;
    }
    result_row three = row_of(3);
    summarize(three, 3);
    EXPECT_DOUBLE_EQ(three.statistics->spread->lowest, 6.5);
    EXPECT_DOUBLE_EQ(three.statistics->spread->highest, 19.5);
    EXPECT_EQ(three.statistics->process_figures.size(), 3u);
    // Over every round of every process: 36 rounds of mean 13 s.
    EXPECT_DOUBLE_EQ(three.statistics->real_ns.mean, 13e9);
}

TEST(pool_process, puts_each_process_after_the_ones_before_and_new_rows_last) {
    run_results pooled;
    for (int p = 1; p <= 3; ++p) {
        run_results one;
        one.context.round_trips = round_trip_range{100.0 * p, 300.0 / p};
        one.context.others_busy_cores = p == 2 ? 9.1 : 7.7;
        one.context.interrupted = p == 2;
        one.rows.push_back({.size = 2, .label = "a", .rounds = {{.round = 0, .process = p}}});
        if (p == 2) one.rows.push_back({.size = 1, .label = "b", .rounds = {{.round = 0, .process = p}}});
        pool_process(pooled, std::move(one));
    }
    ASSERT_EQ(pooled.rows.size(), 2u);
    EXPECT_EQ(pooled.rows[0].rounds.size(), 3u);
    EXPECT_EQ(pooled.rows[0].rounds[1].process, 2);
    EXPECT_EQ(pooled.rows[1].label, "b");
    EXPECT_EQ(pooled.context.processes, 3);
    // The busiest process's load: the figure the context states and the warning says.
    EXPECT_DOUBLE_EQ(pooled.context.others_busy_cores, 9.1);
    EXPECT_TRUE(pooled.context.interrupted);
    EXPECT_DOUBLE_EQ(pooled.context.round_trips->min_ns, 100);
    EXPECT_DOUBLE_EQ(pooled.context.round_trips->max_ns, 300);
}

}  // namespace
}  // namespace ostrivane
