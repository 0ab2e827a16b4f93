#pragma once
// One status line on a terminal while a run goes on: where it is, how long it
// has taken and, once the first size is done, about how long is left.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "measure/series.hpp"
#include "report/report_writer.hpp"

namespace ostrivane {

class progress_line {
public:
    // `total_work` is the run's bytes of counting (size x methods x teams,
    // summed); show_team puts the team size on the line.
    progress_line(std::ostream& out, std::uint64_t total_work, bool show_team);

    void run_start(const run_info& info) { team_ = info.max_threads; }
    void size_start(std::uint64_t size) { size_ = size; }
    void method_start(std::string_view label) { label_ = label; }
    void round_done(const round_result& result) { draw(result.round + 1); }
    void method_done(const round_times&) { done_work_ += size_; }
    void size_done(std::uint64_t) { estimate_ = true; }
    // Clears the line, so that whatever the terminal shows next starts clean.
    void run_end();
    void finish(bool) { run_end(); }

private:
    void draw(int round);

    std::ostream& out_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::uint64_t total_work_, done_work_ = 0, size_ = 0;
    std::string_view label_;
    int team_ = 1;
    bool show_team_, estimate_ = false;
};

}  // namespace ostrivane
