#pragma once
// The aggregates of a row's rounds, as Google Benchmark's JSON reporter has them.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace ostrivane {

inline double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double mean_of(const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// The sample standard deviation.
inline double stddev_of(const std::vector<double>& v) {
    const double mean = mean_of(v);
    double sum = 0;
    for (double x : v) sum += (x - mean) * (x - mean);
    return v.size() > 1 ? std::sqrt(sum / static_cast<double>(v.size() - 1)) : 0.0;
}

// The coefficient of variation: stddev / mean, 0 for a mean of 0.
inline double cv_of(const std::vector<double>& v) { return mean_of(v) != 0 ? stddev_of(v) / mean_of(v) : 0.0; }

}  // namespace ostrivane
