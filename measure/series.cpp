#include "measure/series.hpp"

#include <algorithm>

namespace ostrivane {

double trimmed_mean(round_times times) {
    std::sort(times.begin(), times.end());
    double sum = 0.0;
    for (int i = 1; i <= kept_rounds; ++i) sum += times[i];
    return sum / kept_rounds;
}

}  // namespace ostrivane
