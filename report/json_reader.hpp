#pragma once
// Reads back the JSON report of one process of a "/repeat:" run, into the
// results its parent pools.

#include <stdexcept>
#include <string_view>

#include "measure/results.hpp"

namespace ostrivane {

// A document that is not a JSON report of this program.
class json_report_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads back a JSON report this program wrote (report/json_report.hpp): its
// context and its rows, each round marked with `process`. A row's statistics
// are left to summarize(). Throws json_report_error.
run_results read_json_report(std::string_view text, int process);

}  // namespace ostrivane
