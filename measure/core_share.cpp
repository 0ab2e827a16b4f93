#include "measure/core_share.hpp"

#include <omp.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "measure/statistics.hpp"

namespace ostrivane {

namespace {
double reference_of(const std::vector<core_reading>& readings, double core_reading::*figure) {
    std::vector<double> values;
    for (const core_reading& r : readings)
        if (r.*figure > 0) values.push_back(r.*figure);
    if (values.empty()) return 0;
    const std::size_t set_aside = values.size() < 2 ? 0 : std::max<std::size_t>(1, values.size() / 10);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(set_aside), values.end(),
                     std::greater<>());
    return values[set_aside];
}

double row_figure(const std::vector<core_reading>& before, const std::vector<core_reading>& after,
                  double core_reading::*figure) {
    double least = 0;
    for (std::size_t t = 0; t < std::max(before.size(), after.size()); ++t) {
        const double had = std::max(t < before.size() ? before[t].*figure : 0.0, t < after.size() ? after[t].*figure : 0.0);
        if (had > 0) least = least > 0 ? std::min(least, had) : had;
    }
    return least;
}
}  // namespace

core_share reference_share(const std::vector<core_reading>& readings) {
    return {reference_of(readings, &core_reading::vector_per_cycle), reference_of(readings, &core_reading::scalar_per_cycle)};
}

namespace {
// The median over probes of each probe's least reading of `figure`.
double team_reference_of(const std::vector<std::vector<core_reading>>& probes, double core_reading::*figure) {
    std::vector<double> slowest;
    for (const std::vector<core_reading>& probe : probes) {
        const double least = row_figure(probe, {}, figure);
        if (least > 0) slowest.push_back(least);
    }
    return slowest.empty() ? 0 : median_of(std::move(slowest));
}
}  // namespace

share_reference reference_shares(const std::vector<std::vector<core_reading>>& team_probes) {
    std::vector<core_reading> all;
    for (const std::vector<core_reading>& probe : team_probes) all.insert(all.end(), probe.begin(), probe.end());
    return {reference_share(all),
            {team_reference_of(team_probes, &core_reading::vector_per_cycle),
             team_reference_of(team_probes, &core_reading::scalar_per_cycle)}};
}

core_share row_share(const std::vector<core_reading>& before, const std::vector<core_reading>& after) {
    return {row_figure(before, after, &core_reading::vector_per_cycle),
            row_figure(before, after, &core_reading::scalar_per_cycle)};
}

double row_probes::clock_ghz() const noexcept {
    const double first = before.empty() ? 0 : before.front().clock_ghz;
    const double last = after.empty() ? 0 : after.front().clock_ghz;
    return first > 0 && last > 0 ? (first + last) / 2 : std::max(first, last);
}

std::vector<core_reading> probe_counting_cores(bool all_threads, std::vector<int>* thread_ids) {
    if (!all_threads) {
        if (thread_ids != nullptr) *thread_ids = {current_thread_id()};
        return {probe_core()};
    }
    const int team = omp_get_max_threads();
    std::vector<core_reading> readings(static_cast<std::size_t>(team));
    std::vector<int> ids(static_cast<std::size_t>(team), -1);
    int ran = team;
#pragma omp parallel default(none) shared(readings, ids, ran)
    {
        const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
#pragma omp single nowait
        ran = omp_get_num_threads();
        ids[t] = current_thread_id();
        readings[t] = probe_core();
    }
    // A runtime may give a smaller team than it offers.
    readings.resize(static_cast<std::size_t>(ran));
    ids.resize(static_cast<std::size_t>(ran));
    if (thread_ids != nullptr) *thread_ids = std::move(ids);
    return readings;
}

}  // namespace ostrivane
