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
};

}  // namespace ostrivane
