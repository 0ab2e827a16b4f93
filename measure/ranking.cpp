#include "measure/ranking.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace ostrivane {

namespace {
bool ranked(const result_row& row) {
    return row.statistics && row.statistics->checked && row.statistics->verified && row.statistics->figure > 0;
}

// The processes' figures of a row, or its one figure in a run of one.
std::vector<double> figures_of(const row_statistics& s) {
    return s.process_figures.empty() ? std::vector<double>{s.figure} : s.process_figures;
}

// What one row's figure is drawn from: its processes' figures, or the ten
// middle rounds of its one process.
std::vector<double> samples_of(const row_statistics& s) {
    if (!s.process_figures.empty() || !s.middle) return figures_of(s);
    return {s.middle->begin(), s.middle->end()};
}

rank_step step_to(const row_statistics& quickest, const result_row& other) {
    const row_statistics& s = *other.statistics;
    rank_step step{other.label, s.figure / quickest.figure};
    if (s.process_figures.size() > 1 && quickest.process_figures.size() > 1)
        step.interval = ratio_interval(figures_of(quickest), figures_of(s));
    step.clear = lead_is_clear(quickest, s, step.interval);
    return step;
}

rank_answer answer_of(const std::vector<const result_row*>& rows) {
    rank_answer r;
    r.rows = static_cast<int>(rows.size());
    std::vector<const result_row*> order;
    for (const result_row* row : rows)
        if (ranked(*row)) order.push_back(row);
    // Stable: of two equal figures, the first in run order wins.
    std::stable_sort(order.begin(), order.end(), [](const result_row* a, const result_row* b) {
        return a->statistics->figure < b->statistics->figure;
    });
    r.ranked = static_cast<int>(order.size());
    if (order.empty()) return r;
    const result_row& first = *order.front();
    const row_statistics& best = *first.statistics;
    r.quickest = first.label;
    r.bytes_per_second = bytes_per_second(first.size, best.figure);
    // The fewest processes behind the answer; one is a run of one.
    std::size_t fewest = best.process_figures.size();
    const auto behind = [&](const result_row& row) {
        fewest = std::min(fewest, row.statistics->process_figures.size());
        return step_to(best, row);
    };
    if (order.size() > 1) r.next = behind(*order[1]);
    const auto reference = std::find_if(order.begin() + std::min<std::ptrdiff_t>(2, std::ssize(order)), order.end(),
                                        [](const result_row* row) { return row->label == reference_label; });
    if (reference != order.end()) r.reference = behind(**reference);
    r.processes = fewest > 1 ? static_cast<int>(fewest) : 0;
    return r;
}
}  // namespace

bool lead_is_clear(const row_statistics& quickest, const row_statistics& other,
                   const std::optional<ratio_bounds>& interval) {
    if (interval) return interval->low > 1;
    if (other.figure < quickest.figure * least_clear_lead) return false;
    const std::vector<double> a = samples_of(quickest), b = samples_of(other);
    return *std::max_element(a.begin(), a.end()) < *std::min_element(b.begin(), b.end());
}

size_ranking rank_rows(const std::vector<const result_row*>& rows) {
    size_ranking r;
    if (rows.empty()) return r;
    r.size = rows.front()->size;
    r.team = rows.front()->team;
    std::vector<const result_row*> single, every;
    for (const result_row* row : rows) (row->all_threads ? every : single).push_back(row);
    r.single_thread = answer_of(single);
    r.every_thread = answer_of(every);
    return r;
}

std::vector<size_ranking> rankings_of(const std::vector<result_row>& rows) {
    std::vector<size_ranking> rankings;
    std::vector<const result_row*> block;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        block.push_back(&rows[i]);
        if (i + 1 == rows.size() || rows[i + 1].size != rows[i].size || rows[i + 1].team != rows[i].team) {
            rankings.push_back(rank_rows(block));
            block.clear();
        }
    }
    return rankings;
}

}  // namespace ostrivane
