#include "report/process_spread.hpp"

#include <algorithm>

namespace ostrivane {

process_spread spread_of(std::vector<double> figures) {
    std::sort(figures.begin(), figures.end());
    const std::size_t n = figures.size();
    const double median = n % 2 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
    return {median, figures.front(), figures.back()};
}

}  // namespace ostrivane
