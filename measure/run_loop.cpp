#include "measure/run_loop.hpp"

#include <algorithm>

namespace ostrivane {

bool run_row(std::vector<result_row>& rows, run_listener& listener, std::uint64_t size, std::string_view label,
             int team, series_runner run) {
    rows.push_back({.size = size, .label = std::string(label), .team = team});
    // The index, not a reference: nothing else grows `rows` meanwhile, but
    // the listener hears the row as it stands.
    const std::size_t at = rows.size() - 1;
    listener.row_start(rows[at]);
    (void)run([&](const round_result& result) {
        rows[at].rounds.push_back(result);
        listener.round_done(rows[at], result);
    });
    summarize(rows[at], 0);
    listener.row_done(rows[at]);
    return rows[at].statistics.has_value();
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
