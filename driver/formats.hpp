#pragma once
// The report formats, in one table: the option parser, the usage text and
// "/repeat:"'s filter of its processes' arguments all read it. A new format is
// its file in report/ and a line here.

#include <memory>
#include <ostream>
#include <string_view>

#include "driver/run_plan.hpp"
#include "measure/run_listener.hpp"
#include "report/report.hpp"

namespace ostrivane {

struct report_format {
    std::string_view switch_name;  // empty for the text report, the default
    std::string_view usage;        // its line in the usage text
    std::unique_ptr<run_listener> (*make)(std::ostream& out, report_style style);
};

template <class Format>
std::unique_ptr<run_listener> make_report(std::ostream& out, report_style style) {
    return std::make_unique<Format>(out, style);
}

// Any two of them exclude each other: a run writes one format.
inline constexpr report_format report_formats[] = {
    {"", "", make_report<text_report>},
    {csv_switch, "CSV, one record per timed round, instead of the text report", make_report<csv_report>},
    {json_switch, "Google Benchmark's JSON instead of the text report", make_report<json_report>},
};

// The format whose switch is `switch_name` (the text report for an empty one);
// the text report for a name no format has.
inline const report_format& report_format_named(std::string_view switch_name) {
    for (const report_format& f : report_formats)
        if (f.switch_name == switch_name) return f;
    return report_formats[0];
}

// The report `plan` asks for, written to `out`: a single run's and a
// "/repeat:" run's alike.
inline std::unique_ptr<run_listener> report_for(const run_plan& plan, std::ostream& out) {
    return report_format_named(plan.format).make(out, plan.style);
}

}  // namespace ostrivane
