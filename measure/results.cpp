#include "measure/results.hpp"

#include <algorithm>
#include <iterator>

#include "measure/statistics.hpp"

namespace ostrivane {

process_spread spread_of(std::vector<double> figures) {
    const auto [lowest, highest] = std::minmax_element(figures.begin(), figures.end());
    return {median_of(figures), *lowest, *highest};
}

aggregates aggregates_of(const std::vector<double>& values) {
    return {mean_of(values), median_of(values), stddev_of(values), cv_of(values)};
}

int result_row::failed() const noexcept {
    return static_cast<int>(std::count_if(rounds.begin(), rounds.end(),
                                          [](const round_result& r) { return r.checked && !r.verified; }));
}

std::vector<round_result> result_row::rounds_of(int process) const {
    std::vector<round_result> of;
    std::copy_if(rounds.begin(), rounds.end(), std::back_inserter(of),
                 [process](const round_result& r) { return r.process == process; });
    return of;
}

round_times times_of(const std::vector<round_result>& rounds) noexcept {
    round_times times{};
    for (std::size_t i = 0; i < times.size() && i < rounds.size(); ++i) times[i] = rounds[i].seconds;
    return times;
}

std::optional<double> process_figure(const std::vector<round_result>& rounds) {
    if (rounds.size() != static_cast<std::size_t>(ostrivane::rounds)) return std::nullopt;
    return trimmed_mean(times_of(rounds));
}

void summarize(result_row& row, int processes) {
    row.statistics.reset();
    row_statistics s;
    if (processes == 0) {
        const std::optional<double> figure = process_figure(row.rounds);
        if (!figure) return;
        s.figure = *figure;
        s.middle = middle_of(times_of(row.rounds));
    } else {
        // The processes that ran this row: a later one may have stopped before it.
        int ran = 0;
        for (const round_result& r : row.rounds) ran = std::max(ran, r.process);
        for (int p = 1; p <= ran; ++p) {
            const std::vector<round_result> of = row.rounds_of(p);
            if (of.empty()) continue;
            const std::optional<double> f = process_figure(of);
            if (!f) return;  // cut short in this process
            s.process_figures.push_back(*f);
        }
        if (s.process_figures.empty()) return;
        s.spread = spread_of(s.process_figures);
        s.figure = s.spread->median;
    }
    std::vector<double> real, cpu, rate;
    for (const round_result& r : row.rounds) {
        real.push_back(r.seconds * 1e9);
        cpu.push_back(r.cpu_seconds * 1e9);
        rate.push_back(bytes_per_second(row.size, r.seconds));
        s.checked = s.checked && r.checked;
        s.verified = s.verified && r.verified;
    }
    s.real_ns = aggregates_of(real);
    s.cpu_ns = aggregates_of(cpu);
    s.bytes_per_second = aggregates_of(rate);
    s.threads = row.rounds.back().threads;
    row.statistics = std::move(s);
}

void pool_process(run_results& pooled, run_results process) {
    run_context& context = pooled.context;
    const int processes = context.processes;
    const std::optional<round_trip_range> trips = process.context.round_trips;
    if (processes == 0) {
        context = process.context;
        context.round_trips.reset();
    }
    // Over the processes: the range of the pairs kept, the median of each
    // process's median, and every pair that waited for the scheduler.
    if (trips) {
        if (!context.round_trips) context.round_trips.emplace();
        round_trip_range& all = *context.round_trips;
        all.outliers_ns.insert(all.outliers_ns.end(), trips->outliers_ns.begin(), trips->outliers_ns.end());
        if (trips->any_kept()) {
            all.min_ns = all.any_kept() ? std::min(all.min_ns, trips->min_ns) : trips->min_ns;
            all.max_ns = std::max(all.max_ns, trips->max_ns);
            context.round_trip_medians.push_back(trips->median_ns);
            all.median_ns = median_of(context.round_trip_medians);
        }
    }
    context.interrupted = context.interrupted || process.context.interrupted;
    context.processes = processes + 1;
    for (result_row& row : process.rows) {
        const auto same = std::find_if(pooled.rows.begin(), pooled.rows.end(),
                                       [&](const result_row& r) { return r.same_row_as(row); });
        if (same == pooled.rows.end()) {
            pooled.rows.push_back(std::move(row));
        } else {
            same->rounds.insert(same->rounds.end(), row.rounds.begin(), row.rounds.end());
        }
    }
}

}  // namespace ostrivane
