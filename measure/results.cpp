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

namespace {
// Each figure's median over the shares that have it (0: none has).
core_share median_share(const std::vector<core_share>& shares) {
    std::vector<double> vectors, scalars;
    for (const core_share& c : shares) {
        if (c.vector > 0) vectors.push_back(c.vector);
        if (c.scalar > 0) scalars.push_back(c.scalar);
    }
    return {vectors.empty() ? 0 : median_of(vectors), scalars.empty() ? 0 : median_of(scalars)};
}

// The trimmed mean of one figure of a process's rounds, as its seconds give
// its figure.
double trimmed_mean_of(const std::vector<round_result>& rounds, double round_result::*figure, double scale = 1) {
    round_times values{};
    for (std::size_t i = 0; i < values.size() && i < rounds.size(); ++i) values[i] = rounds[i].*figure * scale;
    return trimmed_mean(values);
}
}  // namespace

void summarize(result_row& row, int processes) {
    row.statistics.reset();
    row_statistics s;
    // Each process's rounds; a run of one process is one group. A later
    // process may have stopped before this row.
    std::vector<std::vector<round_result>> groups;
    if (processes == 0) {
        groups.push_back(row.rounds);
    } else {
        int ran = 0;
        for (const round_result& r : row.rounds) ran = std::max(ran, r.process);
        for (int p = 1; p <= ran; ++p)
            if (std::vector<round_result> of = row.rounds_of(p); !of.empty()) groups.push_back(std::move(of));
    }
    std::vector<double> figures, cycles, instructions, cpu, vector_shares, scalar_shares;
    std::size_t marked = 0;
    for (const std::vector<round_result>& of : groups) {
        const std::optional<double> f = process_figure(of);
        if (!f) return;  // cut short in this process
        figures.push_back(*f);
        cpu.push_back(trimmed_mean_of(of, &round_result::cpu_seconds, 1e9));
        cycles.push_back(trimmed_mean_of(of, &round_result::cycles_per_byte));
        instructions.push_back(trimmed_mean_of(of, &round_result::instructions_per_byte));
        // A process's share is its row's, the same on each of its rounds.
        if (of.front().core_share > 0) vector_shares.push_back(of.front().core_share);
        if (of.front().scalar_share > 0) scalar_shares.push_back(of.front().scalar_share);
        if (of.front().shared_core) ++marked;
    }
    if (figures.empty()) return;
    if (processes == 0) {
        s.figure = figures.front();
        s.middle = middle_of(times_of(row.rounds));
    } else {
        s.process_figures = figures;
        s.spread = spread_of(figures);
        s.figure = s.spread->median;
    }
    s.cpu_figure_ns = median_of(cpu);
    s.cycles_per_byte = median_of(cycles);
    s.instructions_per_byte = median_of(instructions);
    if (!vector_shares.empty()) s.share.vector = median_of(vector_shares);
    if (!scalar_shares.empty()) s.share.scalar = median_of(scalar_shares);
    s.shared_core = 2 * marked > groups.size();
    std::vector<double> clocks;
    for (const round_result& r : row.rounds)
        if (r.clock_ghz > 0) clocks.push_back(r.clock_ghz);
    if (!clocks.empty()) s.clock_ghz = median_of(clocks);
    std::vector<double> real, cpu_ns, rate;
    for (const round_result& r : row.rounds) {
        real.push_back(r.seconds * 1e9);
        cpu_ns.push_back(r.cpu_seconds * 1e9);
        rate.push_back(bytes_per_second(row.size, r.seconds));
        s.checked = s.checked && r.checked;
        s.verified = s.verified && r.verified;
    }
    s.real_ns = aggregates_of(real);
    s.cpu_ns = aggregates_of(cpu_ns);
    s.bytes_per_second = aggregates_of(rate);
    s.threads = row.rounds.back().threads;
    const auto [fewest, most] = std::minmax_element(
        row.rounds.begin(), row.rounds.end(),
        [](const round_result& a, const round_result& b) { return a.iterations < b.iterations; });
    s.fewest_counts = fewest->iterations;
    s.most_counts = most->iterations;
    row.statistics = std::move(s);
}

void describe_probes(run_context& context, const std::vector<result_row>& rows) {
    std::vector<double> clocks;
    std::vector<core_share> whole, team;
    for (const result_row& row : rows) {
        // Each run of a team list has references of its own.
        whole.push_back(row.references.whole);
        team.push_back(row.references.team);
        context.probes_cost.seconds += row.probes_cost.seconds;
        context.probes_cost.cpu_seconds += row.probes_cost.cpu_seconds;
        for (const round_result& r : row.rounds) {
            if (r.clock_ghz > 0) clocks.push_back(r.clock_ghz);
            context.cycles_counted = context.cycles_counted || r.instructions_per_byte > 0;
        }
    }
    if (const core_share w = median_share(whole); w.vector > 0 || w.scalar > 0) context.best_core_share = w;
    if (const core_share t = median_share(team); t.vector > 0 || t.scalar > 0) context.team_core_share = t;
    if (clocks.empty()) return;
    const auto [low, high] = std::minmax_element(clocks.begin(), clocks.end());
    context.clock_ghz_min = *low;
    context.clock_ghz_max = *high;
    context.clock_ghz = median_of(clocks);
}

std::size_t shared_core_rows(const run_results& results) noexcept {
    return static_cast<std::size_t>(std::count_if(results.rows.begin(), results.rows.end(), [](const result_row& row) {
        return row.statistics && row.statistics->shared_core;
    }));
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
    // The processes' references, each judged its own rows; the pooled
    // context states their median (describe_probes() gives the clock of the
    // pooled rows, each round carrying its own).
    context.process_core_shares.push_back({process.context.best_core_share, process.context.team_core_share});
    std::vector<core_share> whole, team;
    for (const share_reference& c : context.process_core_shares) {
        whole.push_back(c.whole);
        team.push_back(c.team);
    }
    context.best_core_share = median_share(whole);
    context.team_core_share = median_share(team);
    if (processes > 0) {
        const run_context& next = process.context;
        context.cycles_counted = context.cycles_counted || next.cycles_counted;
        context.probes_cost.seconds += next.probes_cost.seconds;
        context.probes_cost.cpu_seconds += next.probes_cost.cpu_seconds;
        // The run is as reliable as its busiest process: the one figure the
        // context states and the warning says.
        context.others_busy_cores = std::max(context.others_busy_cores, next.others_busy_cores);
    }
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
