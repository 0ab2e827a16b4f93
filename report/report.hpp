#pragma once
// The report formats: each renders the rows of a run's results; and the
// reader of the JSON report, for "/repeat:".

#include "report/csv_report.hpp"
#include "report/failed_rounds.hpp"
#include "report/json_reader.hpp"
#include "report/json_report.hpp"
#include "report/progress_line.hpp"
#include "report/ranking.hpp"
#include "report/report_style.hpp"
#include "report/run_warnings.hpp"
#include "report/size_words.hpp"
#include "report/text_report.hpp"
