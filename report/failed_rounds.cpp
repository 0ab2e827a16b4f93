/*
 * Counts the rounds that failed their check and words them as one line, naming the rows they
 * belong to.
 */
#include "report/failed_rounds.hpp"

#include <algorithm>
#include <sstream>

#include "report/size_words.hpp"

namespace ostrivane {

std::uint64_t failed_rounds(const run_results& results) {
    std::uint64_t failed = 0;
    for (const result_row& row : results.rows) failed += static_cast<std::uint64_t>(row.failed());
    return failed;
}

std::string failed_rounds_summary(const run_results& results) {
    const std::uint64_t rounds = failed_rounds(results);
    // Each team is compared with the first row's. With no rows the lambda is not called, so
    // front() is never reached on an empty list.
    const bool teams_vary = std::any_of(results.rows.begin(), results.rows.end(), [&](const result_row& row) {
        return row.team != results.rows.front().team;
    });
    std::ostringstream text;
    text << rounds << (rounds == 1 ? " round" : " rounds") << " failed the check:";
    // A space before the first row named, a comma before the later ones; skipped rows leave it
    // unchanged.
    const char* separator = " ";
    for (const result_row& row : results.rows) {
        if (row.failed() == 0) continue;
        text << separator << row.label << " at ";
        text << size_words(row.size);
        if (teams_vary) text << " on " << row.team << (row.team == 1 ? " thread" : " threads");
        text << " (" << row.failed() << ")";
        separator = ", ";
    }
    return text.str();
}

}  // namespace ostrivane
