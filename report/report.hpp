#pragma once
// The report formats and the one run loop that feeds them.

#include "report/csv_report.hpp"
#include "report/failed_rounds.hpp"
#include "report/json_report.hpp"
#include "report/process_spread.hpp"
#include "report/progress_line.hpp"
#include "report/report_writer.hpp"
#include "report/run_loop.hpp"
#include "report/statistics.hpp"
#include "report/text_report.hpp"
