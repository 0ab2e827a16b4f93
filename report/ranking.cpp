#include "report/ranking.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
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

rank_step step_to(const row_statistics& quickest, const result_row& other) {
    const row_statistics& s = *other.statistics;
    rank_step step{other.label, s.figure / quickest.figure};
    if (s.process_figures.size() > 1 && quickest.process_figures.size() > 1) step.interval = ratio_interval(figures_of(quickest), figures_of(s));
    return step;
}

std::string fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// "3.52x quicker than sse3 (95%: 3.40 to 3.61)", or "ties with sse3".
void write_step(std::ostream& out, const rank_step& step, bool first) {
    if (step.times == 1) {
        out << "ties with " << step.label;
    } else {
        out << fixed(step.times) << (first ? "x quicker than " : "x than ") << step.label;
    }
    if (step.interval) {
        out << " (95%: " << fixed(step.interval->low) << " to " << fixed(step.interval->high);
        if (step.interval->low <= 1) out << ", not clearly quicker";
        out << ')';
    }
}

void write_terse_step(std::ostream& out, const rank_step& step) {
    out << ' ' << step.label << ' ' << fixed(step.times);
    if (step.interval) out << ' ' << fixed(step.interval->low) << ' ' << fixed(step.interval->high);
}
}  // namespace

size_ranking rank_rows(const std::vector<const result_row*>& rows) {
    size_ranking r;
    if (rows.empty()) return r;
    r.size = rows.front()->size;
    r.team = rows.front()->team;
    std::vector<const result_row*> order;
    for (const result_row* row : rows)
        if (ranked(*row)) order.push_back(row);
    // Stable: of two equal figures, the first in run order wins.
    std::stable_sort(order.begin(), order.end(), [](const result_row* a, const result_row* b) {
        return a->statistics->figure < b->statistics->figure;
    });
    r.ranked = static_cast<int>(order.size());
    if (order.empty()) return r;
    const row_statistics& best = *order.front()->statistics;
    r.quickest = order.front()->label;
    r.bytes_per_second = bytes_per_second(r.size, best.figure);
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

std::string gb_per_second(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", rate / 1e9);
    return text;
}

void write_ranking(std::ostream& out, report_style style, const size_ranking& r) {
    if (style.terse) {
        out << "quickest " << (r.quickest.empty() ? "-" : r.quickest);
        if (r.next) write_terse_step(out, *r.next);
        if (r.reference) write_terse_step(out, *r.reference);
        out << '\n';
        return;
    }
    out << " quickest: ";
    if (r.quickest.empty()) {
        out << "none, no method was verified\n";
        return;
    }
    out << r.quickest;
    if (!r.next) {
        out << ", the only verified method\n";
        return;
    }
    out << ", ";
    write_step(out, *r.next, true);
    if (r.reference) {
        out << ", ";
        write_step(out, *r.reference, r.next->times == 1);
    }
    // What the ratio rests on, in the words of tools/compare.py.
    const int needed = processes_needed(comparison_alpha);
    if (r.processes == 0) {
        out << "; one process: no interval, its rounds share one level (/repeat:" << needed << " or more gives one)";
    } else if (!r.next->interval) {
        out << "; " << r.processes << " processes: too few for a 95% interval (/repeat:" << needed
            << " or more gives one)";
    } else {
        out << "; over " << r.processes << " processes";
    }
    out << '\n';
}

}  // namespace ostrivane
