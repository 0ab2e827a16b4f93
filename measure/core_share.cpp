#include "measure/core_share.hpp"

#include <omp.h>

#include <algorithm>

namespace ostrivane {

core_share row_probes::lowest() const noexcept {
    core_share low{};
    bool first = true;
    for (const core_reading& r : readings) {
        if (r.clock_ghz <= 0) continue;
        low.vector = first ? r.vector_per_cycle : std::min(low.vector, r.vector_per_cycle);
        low.scalar = first ? r.scalar_per_cycle : std::min(low.scalar, r.scalar_per_cycle);
        first = false;
    }
    return low;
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

row_probes probes_around(std::vector<core_reading> before, const std::vector<core_reading>& after) {
    row_probes p;
    const double first = before.empty() ? 0 : before.front().clock_ghz;
    const double last = after.empty() ? 0 : after.front().clock_ghz;
    p.clock_ghz = first > 0 && last > 0 ? (first + last) / 2 : std::max(first, last);
    p.readings = std::move(before);
    p.readings.insert(p.readings.end(), after.begin(), after.end());
    return p;
}

}  // namespace ostrivane
