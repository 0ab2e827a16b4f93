#pragma once
// "/rank" in the text report: after each size's rows, one line for each
// question the size answers (measure/ranking.hpp), and beside each figure
// its rate.

#include <ostream>
#include <string>

#include "measure/ranking.hpp"
#include "report/report_style.hpp"

namespace ostrivane {

// A rate in GiB/s, as every place that shows one to a reader gives it: the
// sizes are powers of two, and so the CSV's gib_per_s and the charts count.
// "4.01".
std::string gib_per_second_text(double bytes_per_second);

// The lines after a size's rows, one for each question it has rows for:
//  quickest single thread: fast, 3.52x quicker than sse3, 6.10x than reference; one process: ...
//  quickest on every thread: no clear winner, parallel/fast ties with parallel/sse3 (1.01x apart); ...
// or under terse the same numbers only.
void write_ranking(std::ostream& out, report_style style, const size_ranking& ranking);

}  // namespace ostrivane
