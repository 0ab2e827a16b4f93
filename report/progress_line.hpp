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

private:
    void draw(int round);

    std::ostream& out_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::uint64_t total_work_, done_work_ = 0, size_ = 0;
    std::string_view label_;
    int team_ = 1;
    bool show_team_, estimate_ = false;
};

// Tells two report formats the same run, the first first.
template <report_writer A, report_writer B>
class both_reports {
public:
    both_reports(A& a, B& b) : a_(a), b_(b) {}
    void run_start(const run_info& info) { a_.run_start(info), b_.run_start(info); }
    void size_start(std::uint64_t size) { a_.size_start(size), b_.size_start(size); }
    void method_start(std::string_view label) { a_.method_start(label), b_.method_start(label); }
    void round_done(const round_result& result) { a_.round_done(result), b_.round_done(result); }
    void method_done(const round_times& times) { a_.method_done(times), b_.method_done(times); }
    void size_done(std::uint64_t size) { a_.size_done(size), b_.size_done(size); }
    void run_end() { a_.run_end(), b_.run_end(); }

private:
    A& a_;
    B& b_;
};

}  // namespace ostrivane
