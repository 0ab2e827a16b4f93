#include "measure/series.hpp"

#include <algorithm>

namespace ostrivane {

double trimmed_mean(round_times times) {
    std::sort(times.begin(), times.end());
    double sum = 0.0;
    for (int i = 1; i <= kept_rounds; ++i) sum += times[i];
    return sum / kept_rounds;
}

void write_summary(std::ostream& out, round_times times, bool full_listing) {
    if (!full_listing) {
        out << trimmed_mean(times);
        return;
    }
    std::sort(times.begin(), times.end());
    out << '\n';
    for (int i = 1; i < kept_rounds; ++i) out << times[i] << ", ";
    out << times[kept_rounds] << std::endl;
}

}  // namespace ostrivane
