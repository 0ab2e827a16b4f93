#include "measure/run_loop.hpp"

#include <algorithm>
#include <chrono>

#include "instruments/cpu_load.hpp"
#include "platform/interrupt.hpp"

namespace ostrivane {

namespace {
// The probes' figures on every round of a row: its clock, its cycles per
// byte where the counters gave none, its share and whether that marks it.
void note_probes(result_row& row, const row_probes& probes, const share_reference& reference) {
    row.references = reference;
    const core_share share = probes.share();
    const bool shared = counted_on_shared_core(reference.for_row(row.all_threads), share);
    const double clock_ghz = probes.clock_ghz();
    for (round_result& r : row.rounds) {
        r.clock_ghz = clock_ghz;
        if (r.instructions_per_byte == 0 && row.size > 0)
            r.cycles_per_byte = r.seconds * clock_ghz * 1e9 / static_cast<double>(row.size);
        r.core_share = share.vector;
        r.scalar_share = share.scalar;
        r.shared_core = shared;
    }
}

const cycle_counters* pointer_to(const std::optional<cycle_counters>& c) { return c ? &*c : nullptr; }

// What `probe` returns, its wall and CPU time added to `cost`.
template <class Probe>
auto costed(probe_cost& cost, Probe probe) {
    const auto began = std::chrono::steady_clock::now();
    const double cpu_before = process_cpu_seconds();
    auto result = probe();
    cost.cpu_seconds += process_cpu_seconds() - cpu_before;
    cost.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return result;
}

// The probes of the counting cores, their wall and CPU time added to `cost`.
std::vector<core_reading> probe_cores(bool all_threads, probe_cost& cost, std::vector<int>* thread_ids = nullptr) {
    return costed(cost, [&] { return probe_counting_cores(all_threads, thread_ids); });
}
}  // namespace

share_reference probe_reference(int team, probe_cost& cost) {
    return reference_shares(costed(cost, [&] {
        std::vector<std::vector<core_reading>> probes;
        for (int i = 0; i < reference_probes; ++i) probes.push_back(probe_cores_at_once(team));
        return probes;
    }));
}

bool run_row(std::vector<result_row>& rows, run_listener& listener, std::uint64_t size, std::string_view label,
             int team, bool all_threads, const share_reference& reference, series_runner run) {
    rows.push_back({.size = size, .label = std::string(label), .team = team, .all_threads = all_threads});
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
    note_probes(rows[at], {std::move(before), std::move(after)}, reference);
    summarize(rows[at], 0);
    listener.row_done(rows[at]);
    return rows[at].statistics.has_value();
}

bool run_interleaved(std::vector<result_row>& rows, run_listener& listener, std::uint64_t size, int team,
                     std::vector<series_steps>& series, const std::vector<std::vector<int>>& orders,
                     const share_reference& reference) {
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
    for (const series_steps& s : series)
        told.push_back({.size = size, .label = std::string(s.label), .team = team, .all_threads = s.all_threads});
    const auto stopped = [] { return interrupt_signal() != 0; };
    for (series_steps& s : series) {
        if (stopped()) break;
        s.counts = s.warm_up(s.seeds);
    }
    for (int round = 0; round < static_cast<int>(orders.size()) && !stopped(); ++round) {
        for (const int i : orders[static_cast<std::size_t>(round)]) {
            if (stopped()) break;
            // Each order is a permutation of the rows: every row's rounds run
            // in turn, as in a series.
            series_steps& s = series[static_cast<std::size_t>(i)];
            told[static_cast<std::size_t>(i)].rounds.push_back(
                s.round(s.seeds, round, pointer_to(s.all_threads ? team_counters : calling_counters), s.counts));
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
        note_probes(row, {on_all ? before : calling_before, on_all ? after : calling_after}, reference);
        summarize(row, 0);
        listener.row_start(row);
        for (const round_result& r : row.rounds) listener.round_done(row, r);
        listener.row_done(row);
        if (!row.statistics) return false;
    }
    return true;
}

std::vector<const result_row*> rows_from(const std::vector<result_row>& rows, std::size_t first) {
    std::vector<const result_row*> from;
    for (std::size_t i = first; i < rows.size(); ++i) from.push_back(&rows[i]);
    return from;
}

void replay(const run_results& results, run_info info, run_listener& listener) {
    std::vector<int> teams;
    for (const result_row& row : results.rows)
        if (std::find(teams.begin(), teams.end(), row.team) == teams.end()) teams.push_back(row.team);
    for (const int team : teams) {
        info.max_threads = team;
        listener.run_start(info);
        std::vector<const result_row*> block;
        for (const result_row& row : results.rows) {
            if (row.team != team) continue;
            if (block.empty() || row.size != block.front()->size) {
                if (!block.empty()) listener.size_done(rank_rows(block));
                block.clear();
                listener.size_start(row.size);
            }
            block.push_back(&row);
            listener.row_start(row);
            for (const round_result& r : row.rounds) listener.round_done(row, r);
            listener.row_done(row);
        }
        if (!block.empty()) listener.size_done(rank_rows(block));
        listener.run_end();
    }
    listener.finish(results);
}

}  // namespace ostrivane
