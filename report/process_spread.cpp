/*
 * Reduces the processes' figures of a row to median, lowest and highest, whatever order they come
 * in.
 */
#include "report/process_spread.hpp"

#include <algorithm>

#include "report/statistics.hpp"

namespace ostrivane {

process_spread spread_of(std::vector<double> figures) {
    const auto [lowest, highest] = std::minmax_element(figures.begin(), figures.end());
    return {median_of(figures), *lowest, *highest};
}

}  // namespace ostrivane
