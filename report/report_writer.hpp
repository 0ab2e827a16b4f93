#pragma once
// What a report format hears about a run, and when.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "measure/series.hpp"

namespace ostrivane {

// What a run says about itself before its first count.
struct run_info {
    int max_threads = 1;      // the OpenMP runtime's team
    std::string data;         // the data as the text banner names it
    std::string data_column;  // the data as the CSV's data column names it
    bool data_named = false;  // whether the text banner names the data (not for the default)
};

// A report format is a type that hears, in this order:
//   run_start(info)
//   for each size, largest first:   size_start(size)
//     for each method in run order: method_start(label)
//       after each timed round:     round_done(result)
//                                   method_done(times)
//                                   size_done(size)
//   run_end()
// and once, after the last run of the plan (one per team size):
//   finish(interrupted)
// A run stopped by a request (SIGINT, SIGTERM) ends after its last whole
// round: no method_done for the method it was in, no size_done or run_end,
// and then finish(true), which leaves what the format wrote whole.
// Every call comes between timed intervals, never inside one.
template <class R>
concept report_writer = requires(R& r, const run_info& info, std::uint64_t size, std::string_view label,
                                 const round_result& result, const round_times& times) {
    r.run_start(info);
    r.size_start(size);
    r.method_start(label);
    r.round_done(result);
    r.method_done(times);
    r.size_done(size);
    r.run_end();
    r.finish(true);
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
    void finish(bool interrupted) { a_.finish(interrupted), b_.finish(interrupted); }

private:
    A& a_;
    B& b_;
};

}  // namespace ostrivane
