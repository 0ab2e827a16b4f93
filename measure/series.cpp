/*
 * Sorts a series' round times and averages the middle ones, working on copies so that the caller's
 * times keep their order.
 */
#include "measure/series.hpp"

#include <algorithm>

namespace ostrivane {

middle_times middle_of(round_times times) {
    std::sort(times.begin(), times.end());
    middle_times middle;
    std::copy(times.begin() + 1, times.begin() + 1 + kept_rounds, middle.begin());
    return middle;
}

double trimmed_mean(round_times times) {
    double sum = 0.0;
    for (const double t : middle_of(times)) sum += t;
    return sum / kept_rounds;
}

}  // namespace ostrivane
