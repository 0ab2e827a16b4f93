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

class json_report : public run_listener {
public:
    // The style changes nothing in JSON.
    explicit json_report(std::ostream& out, report_style = {}) : out_(out) {}

    // Writes the whole document of `results`; nothing is written before. An
    // interrupted run holds the rounds it did (of a row cut short, without
    // aggregates) and says "interrupted": true in its context.
    void finish(const run_results& results) override;

private:
    std::ostream& out_;
};

}  // namespace ostrivane
