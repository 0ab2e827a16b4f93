#include "report/ranking.hpp"

#include <cmath>
#include <cstdio>

namespace ostrivane {

namespace {
std::string fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// "3.52x quicker than sse3 (95%: 3.40 to 3.61)", or "ties with sse3 (1.01x
// apart)" where the lead is not clear.
void write_step(std::ostream& out, const rank_step& step, bool first) {
    if (step.clear) {
        out << fixed(step.times) << (first ? "x quicker than " : "x than ") << step.label;
    } else {
        out << "ties with " << step.label << " (" << fixed(step.times) << "x apart";
    }
    if (step.interval)
        out << (step.clear ? " (" : "; ") << "95%: " << fixed(step.interval->low) << " to "
            << fixed(step.interval->high) << ')';
    else if (!step.clear)
        out << ')';
}

// least_clear_lead as a percent: "5".
long lead_percent() { return std::lround((least_clear_lead - 1) * 100); }

void write_terse_step(std::ostream& out, const rank_step& step) {
    out << ' ' << step.label << ' ' << fixed(step.times);
    if (step.interval) out << ' ' << fixed(step.interval->low) << ' ' << fixed(step.interval->high);
    if (!step.clear) out << " tie";
}

void write_answer(std::ostream& out, report_style style, const char* question, const char* terse_question,
                  const rank_answer& r) {
    if (r.rows == 0) return;
    if (style.terse) {
        out << "quickest " << terse_question << ' ' << (r.quickest.empty() ? "-" : r.quickest);
        if (r.next) write_terse_step(out, *r.next);
        if (r.reference) write_terse_step(out, *r.reference);
        out << '\n';
        return;
    }
    out << " quickest " << question << ": ";
    if (r.quickest.empty()) {
        out << "none, no method was verified\n";
        return;
    }
    if (r.tie()) out << "no clear winner, ";
    out << r.quickest;
    if (!r.next) {
        out << ", the only verified method\n";
        return;
    }
    out << (r.tie() ? " " : ", ");
    write_step(out, *r.next, true);
    if (r.reference) {
        out << ", ";
        // After a tie, "quicker" has not been said yet.
        write_step(out, *r.reference, !r.next->clear);
    }
    // What a lead was judged by, in the words of tools/compare.py.
    const int needed = processes_needed(comparison_alpha);
    if (r.processes == 0) {
        out << "; one process: a lead counts from " << lead_percent()
            << "% and beyond the spread of the ten middle rounds, no interval (/repeat:" << needed
            << " or more gives one)";
    } else if (!r.next->interval) {
        out << "; " << r.processes << " processes: a lead counts from " << lead_percent()
            << "% and beyond the spread of their figures, too few for a 95% interval (/repeat:" << needed
            << " or more gives one)";
    } else {
        out << "; over " << r.processes << " processes";
    }
    out << '\n';
}
}  // namespace

std::string gib_per_second_text(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", rate / bytes_per_gib);
    return text;
}

void write_ranking(std::ostream& out, report_style style, const size_ranking& r) {
    write_answer(out, style, "single thread", "single", r.single_thread);
    write_answer(out, style, "on every thread", "every", r.every_thread);
}

}  // namespace ostrivane
