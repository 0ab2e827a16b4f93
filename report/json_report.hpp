#pragma once
// The JSON report, in the layout of Google Benchmark's JSON reporter, so that
// the tools around that format (its compare.py, dashboards) read it.

#include <ostream>
#include <string_view>

#include "measure/results.hpp"
#include "measure/run_listener.hpp"
#include "report/report_style.hpp"

namespace ostrivane {

// The switch that asks for this format.
inline constexpr std::string_view json_switch = "/json";

// What ostrivane_cycles_source says of the cycles per byte.
inline constexpr const char* cycles_counted_source = "counted";
inline constexpr const char* cycles_estimated_source = "estimated from the clock";

// The aggregate that states each row's figure, as the text report prints
// it, and what it is of.
inline constexpr const char* figure_aggregate = "figure";
inline constexpr const char* figure_of_rounds = "the mean of the ten middle of the twelve rounds";
inline constexpr const char* figure_of_processes = "the median of the processes' figures";

class json_report : public run_listener {
public:
    // Of the style, only "/rank" changes the JSON: its answer in the context.
    explicit json_report(std::ostream& out, report_style style = {}) : out_(out), rank_(style.rank) {}

    // Writes the whole document of `results`; nothing is written before. An
    // interrupted run holds the rounds it did (of a row cut short, without
    // aggregates) and says "interrupted": true in its context.
    void finish(const run_results& results) override;

private:
    std::ostream& out_;
    bool rank_ = false;
};

}  // namespace ostrivane
