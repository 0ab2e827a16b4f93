#pragma once
// The comparison of two rows by their processes' figures: the least p the
// Mann-Whitney U test can give, and the interval on the ratio of the two from
// that test (the shifts of log time it does not reject). Why these and not a
// t test or a bootstrap is said in tools/stats.py, whose definitions these
// are; tests/comparison-cases.json pins both to the same numbers.

#include <optional>
#include <vector>

namespace ostrivane {

// The significance level of an interval: 95%.
inline constexpr double comparison_alpha = 0.05;

struct ratio_bounds {
    double low = 0, high = 0;
};

// The smallest two-sided p the U test can give with n and m samples:
// 2 / C(n + m, n), at most 1.
double least_p(int n, int m);

// The fewest processes a side whose least p is at or below p.
int processes_needed(double p);

// The interval on b / a at `level` (a 95% one by default) over the samples'
// every pairwise ratio, counted from the exact distribution of U; none when
// a sample holds a figure that is not positive, or when n and m are too few
// for the test to reach the level at all (three and three: least p 0.1).
std::optional<ratio_bounds> ratio_interval(const std::vector<double>& a, const std::vector<double>& b,
                                           double level = 1 - comparison_alpha);

}  // namespace ostrivane
