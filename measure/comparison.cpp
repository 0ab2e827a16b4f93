#include "measure/comparison.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ostrivane {

namespace {
// C(n + m, n) as a double: exact while it is below 2^53.
double orders(int n, int m) {
    double c = 1;
    for (int i = 1; i <= n; ++i) c = c * (m + i) / i;
    return std::round(c);
}

// How many of the C(n + m, n) orders of n and m values give each U from 0 to
// n * m. Counted by the sum f(i, j, u) = f(i - 1, j, u - j) + f(i, j - 1, u)
// (is the largest of i + j values one of the i or one of the j), whose terms
// are all positive, so that doubles hold the counts to their last bit while
// they are below 2^53, and to a rounding beyond.
std::vector<double> u_counts(int n, int m) {
    // row[j]: the counts for (i, j) at the current i.
    std::vector<std::vector<double>> row(static_cast<std::size_t>(m) + 1, std::vector<double>{1.0});
    for (int i = 1; i <= n; ++i) {
        std::vector<std::vector<double>> next(static_cast<std::size_t>(m) + 1);
        next[0] = {1.0};
        for (int j = 1; j <= m; ++j) {
            std::vector<double>& f = next[static_cast<std::size_t>(j)];
            f.assign(static_cast<std::size_t>(i * j) + 1, 0.0);
            const std::vector<double>& left = next[static_cast<std::size_t>(j) - 1];  // (i, j - 1)
            const std::vector<double>& up = row[static_cast<std::size_t>(j)];         // (i - 1, j)
            for (std::size_t u = 0; u < left.size(); ++u) f[u] += left[u];
            for (std::size_t u = 0; u < up.size(); ++u) f[u + static_cast<std::size_t>(j)] += up[u];
        }
        row = std::move(next);
    }
    return row[static_cast<std::size_t>(m)];
}
}  // namespace

double least_p(int n, int m) { return std::min(1.0, 2.0 / orders(n, m)); }

int processes_needed(double p) {
    int n = 2;
    while (least_p(n, n) > p) ++n;
    return n;
}

std::optional<ratio_bounds> ratio_interval(const std::vector<double>& a, const std::vector<double>& b, double level) {
    const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
    if (n == 0 || m == 0 || least_p(n, m) > 1 - level) return std::nullopt;
    std::vector<double> d;
    for (const double x : a)
        for (const double y : b) {
            if (!(x > 0 && y > 0)) return std::nullopt;
            d.push_back(std::log(y) - std::log(x));
        }
    std::sort(d.begin(), d.end());
    const double tail = (1 - level) / 2;
    const std::vector<double> c = u_counts(n, m);
    const double total = orders(n, m);
    // The largest k with P(U <= k - 1) <= tail: the interval runs from the
    // k-th smallest difference to the k-th largest.
    std::size_t k = 0;
    double below = 0;
    while (k < c.size() && (below + c[k]) / total <= tail) below += c[k++];
    if (k < 1) return std::nullopt;
    return ratio_bounds{std::exp(d[k - 1]), std::exp(d[d.size() - k])};
}

}  // namespace ostrivane
