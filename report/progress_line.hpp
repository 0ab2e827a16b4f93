#pragma once
// One status line on a terminal while a run goes on: where it is, how long it
// has taken and, once the first size is done, about how long is left.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "measure/results.hpp"
#include "measure/run_listener.hpp"

namespace ostrivane {

class progress_line : public run_listener {
public:
    // `total_work` is the run's bytes of counting (size x methods x teams,
    // summed); show_team puts the team size on the line; `columns` is the
    // terminal's width (0: not known), which the line never reaches, since a
    // line that wraps leaves its first part behind at every redraw.
    progress_line(std::ostream& out, std::uint64_t total_work, bool show_team, int columns = 0);

    void run_start(const run_info& info) override { team_ = info.max_threads; }
    void size_start(std::uint64_t size) override { size_ = size; }
    void row_start(const result_row& row) override { label_ = row.label; }
    void round_done(const result_row&, const round_result& result) override { draw(result.round + 1); }
    void row_done(const result_row&) override { done_work_ += size_; }
    void size_done(const size_ranking&) override { estimate_ = true; }
    // Clears the line, so that whatever the terminal shows next starts clean.
    void run_end() override;
    void finish(const run_results&) override { run_end(); }

private:
    void draw(int round);

    std::ostream& out_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::uint64_t total_work_, done_work_ = 0, size_ = 0;
    std::string label_;
    int team_ = 1, columns_;
    bool show_team_, estimate_ = false;
};

}  // namespace ostrivane
