#include "measure/run_loop.hpp"

#include <algorithm>
#include <chrono>

#include "instruments/cpu_load.hpp"
#include "platform/interrupt.hpp"

namespace ostrivane {

namespace {
// The probes' figures on every round of a row: its clock, its cycles per
// byte where the counters gave none, and its share where the core was shared.
void note_probes(result_row& row, const row_probes& probes, core_share_record& shares) {
    for (const core_reading& r : probes.readings) shares.see(r);
    row.judged_against = shares.best;
    const core_share lowest = probes.lowest();
    row.lowest_share = lowest;
    const bool shared = shares.shared(lowest);
    for (round_result& r : row.rounds) {
        r.clock_ghz = probes.clock_ghz;
        if (r.instructions_per_byte == 0 && row.size > 0)
            r.cycles_per_byte = r.seconds * probes.clock_ghz * 1e9 / static_cast<double>(row.size);
        r.core_share = shared ? lowest.vector : 0.0;
        r.scalar_share = shared ? lowest.scalar : 0.0;
    }
}

const cycle_counters* pointer_to(const std::optional<cycle_counters>& c) { return c ? &*c : nullptr; }

// The probes of the counting cores, their wall and CPU time added to `cost`.
std::vector<core_reading> probe_cores(bool all_threads, probe_cost& cost, std::vector<int>* thread_ids = nullptr) {
    const auto began = std::chrono::steady_clock::now();
    const double cpu_before = process_cpu_seconds();
    std::vector<core_reading> readings = probe_counting_cores(all_threads, thread_ids);
    cost.cpu_seconds += process_cpu_seconds() - cpu_before;
    cost.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return readings;
}
}  // namespace

bool run_row(std::vector<result_row>& rows, run_listener& listener, std::uint64_t size, std::string_view label,
             int team, bool all_threads, core_share_record& shares, series_runner run) {
    rows.push_back({.size = size, .label = std::string(label), .team = team});
    // The index, not a reference: nothing else grows `rows` meanwhile, but
    // the listener hears the row as it stands.
    const std::size_t at = rows.size() - 1;
    listener.row_start(rows[at]);
    std::vector<int> thread_ids;
    std::vector<core_reading> before = probe_cores(all_threads, rows[at].probes_cost, &thread_ids);
    const std::optional<cycle_counters> counters = cycle_counters::open(thread_ids);
    (void)run(
        [&](const round_result& result) {
            rows[at].rounds.push_back(result);
            listener.round_done(rows[at], result);
        },
        pointer_to(counters));
    std::vector<core_reading> after = probe_cores(all_threads, rows[at].probes_cost);
    note_probes(rows[at], probes_around(std::move(before), after), shares);
    summarize(rows[at], 0);
    listener.row_done(rows[at]);
    return rows[at].statistics.has_value();
}

bool run_interleaved(std::vector<result_row>& rows, run_listener& listener, std::uint64_t size, int team,
                     std::vector<series_steps>& series, const std::vector<std::vector<int>>& orders,
                     core_share_record& shares) {
    // Probed once for the whole size: the calling thread's core, and the
    // team's where a row counts on it (the calling thread's reading first).
    const bool any_on_all = std::any_of(series.begin(), series.end(), [](const series_steps& s) { return s.all_threads; });
    std::vector<int> thread_ids, calling_id;
    probe_cost cost;
    std::vector<core_reading> before = probe_cores(any_on_all, cost, &thread_ids);
    calling_id.push_back(thread_ids.empty() ? 0 : thread_ids.front());
    const std::optional<cycle_counters> team_counters = any_on_all ? cycle_counters::open(thread_ids) : std::nullopt;
    const std::optional<cycle_counters> calling_counters = cycle_counters::open(calling_id);
    std::vector<result_row> told;
    for (const series_steps& s : series) told.push_back({.size = size, .label = std::string(s.label), .team = team});
    const auto stopped = [] { return interrupt_signal() != 0; };
    for (series_steps& s : series) {
        if (stopped()) break;
        s.warm_up(s.seeds);
    }
    for (int round = 0; round < static_cast<int>(orders.size()) && !stopped(); ++round) {
        for (const int i : orders[static_cast<std::size_t>(round)]) {
            if (stopped()) break;
            // Each order is a permutation of the rows: every row's rounds run
            // in turn, as in a series.
            series_steps& s = series[static_cast<std::size_t>(i)];
            told[static_cast<std::size_t>(i)].rounds.push_back(
                s.round(s.seeds, round, pointer_to(s.all_threads ? team_counters : calling_counters)));
        }
    }
    const std::vector<core_reading> after = probe_cores(any_on_all, cost);
    const std::vector<core_reading> calling_before(before.begin(), before.begin() + (before.empty() ? 0 : 1));
    const std::vector<core_reading> calling_after(after.begin(), after.begin() + (after.empty() ? 0 : 1));
    for (std::size_t i = 0; i < told.size(); ++i) {
        const bool on_all = series[i].all_threads;
        rows.push_back(std::move(told[i]));
        result_row& row = rows.back();
        // The size's probes, once, on its first row.
        if (i == 0) row.probes_cost = cost;
        note_probes(row, probes_around(on_all ? before : calling_before, on_all ? after : calling_after), shares);
        summarize(row, 0);
        listener.row_start(row);
        for (const round_result& r : row.rounds) listener.round_done(row, r);
        listener.row_done(row);
        if (!row.statistics) return false;
    }
    return true;
}

void replay(const run_results& results, run_info info, run_listener& listener) {
    std::vector<int> teams;
    for (const result_row& row : results.rows)
        if (std::find(teams.begin(), teams.end(), row.team) == teams.end()) teams.push_back(row.team);
    for (const int team : teams) {
        info.max_threads = team;
        listener.run_start(info);
        bool open = false;
        std::uint64_t size = 0;
        for (const result_row& row : results.rows) {
            if (row.team != team) continue;
            if (!open || row.size != size) {
                if (open) listener.size_done(size);
                size = row.size;
                listener.size_start(size);
                open = true;
            }
            listener.row_start(row);
            for (const round_result& r : row.rounds) listener.round_done(row, r);
            listener.row_done(row);
        }
        if (open) listener.size_done(size);
        listener.run_end();
    }
    listener.finish(results);
}

}  // namespace ostrivane
