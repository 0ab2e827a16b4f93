#pragma once
// What hears a run as it goes: the report formats, the progress line.

#include <cstdint>
#include <utility>
#include <vector>

#include "measure/ranking.hpp"
#include "measure/results.hpp"

namespace ostrivane {

// Told, in this order:
//   run_start(info)                   for each run of the plan (one per team size)
//   for each size, largest first:     size_start(size)
//     for each method in run order:   row_start(row)
//       after each timed round:       round_done(row, round)
//                                     row_done(row)
//                                     size_done(ranking)
//   run_end()
// and once, after the last run:
//   finish(results)
// `row` is the row of the results as it stands: row_done hears it with its
// statistics, or without them when a request to stop (SIGINT, SIGTERM) cut it
// short. `ranking` is the size's answer (measure/ranking.hpp), worked out
// once from its rows for every format. After such a row come no size_done or run_end, only finish, whose
// results say "interrupted". Every call comes between timed intervals, never
// inside one, so that listening is not a virtual call on the timed path.
class run_listener {
public:
    virtual ~run_listener() = default;
    virtual void run_start(const run_info&) {}
    virtual void size_start(std::uint64_t) {}
    virtual void row_start(const result_row&) {}
    virtual void round_done(const result_row&, const round_result&) {}
    virtual void row_done(const result_row&) {}
    virtual void size_done(const size_ranking&) {}
    virtual void run_end() {}
    virtual void finish(const run_results&) {}
};

// Tells every listener of the group the same run, in the order added.
class listener_group : public run_listener {
public:
    explicit listener_group(std::vector<run_listener*> listeners) : listeners_(std::move(listeners)) {}
    void run_start(const run_info& info) override { for (run_listener* l : listeners_) l->run_start(info); }
    void size_start(std::uint64_t size) override { for (run_listener* l : listeners_) l->size_start(size); }
    void row_start(const result_row& row) override { for (run_listener* l : listeners_) l->row_start(row); }
    void round_done(const result_row& row, const round_result& round) override {
        for (run_listener* l : listeners_) l->round_done(row, round);
    }
    void row_done(const result_row& row) override { for (run_listener* l : listeners_) l->row_done(row); }
    void size_done(const size_ranking& ranking) override {
        for (run_listener* l : listeners_) l->size_done(ranking);
    }
    void run_end() override { for (run_listener* l : listeners_) l->run_end(); }
    void finish(const run_results& results) override { for (run_listener* l : listeners_) l->finish(results); }

private:
    std::vector<run_listener*> listeners_;
};

}  // namespace ostrivane
