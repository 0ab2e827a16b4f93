#pragma once
// "/rank": the answer a run gives at each size, after that size's rows: the
// quickest verified method, and how many times quicker it is than the next
// and than "reference", with a 95% interval over the processes of a
// "/repeat:" run.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "measure/comparison.hpp"
#include "measure/results.hpp"
#include "report/report_style.hpp"

namespace ostrivane {

// The method every other is measured against.
inline constexpr std::string_view reference_label = "reference";

// The quickest method against one other: the other's figure over the
// quickest's (1 or more), with the interval on that ratio where the processes
// give one.
struct rank_step {
    std::string label;
    double times = 1;
    std::optional<ratio_bounds> interval = std::nullopt;
};

// The answer at one size with one team. Only a row that was checked and
// passed every check is ranked: a yardstick ("read") and a failed row never
// win. Rows are ranked by their figure (what the text report prints), the
// first in run order winning a tie.
struct size_ranking {
    std::uint64_t size = 0;
    int team = 1;
    int ranked = 0;          // the rows ranked; 0: none was verified
    std::string quickest;    // empty when none was
    double bytes_per_second = 0;  // the quickest's rate, by its figure
    std::optional<rank_step> next = std::nullopt;       // the second quickest
    std::optional<rank_step> reference = std::nullopt;  // none where "reference" is the quickest or the next, or not ranked
    // Under "/repeat:", the fewest processes behind the answer; 0 where that is one.
    int processes = 0;
};

// The ranking of `rows`, all of one size and team (those without statistics,
// cut short, are left out).
size_ranking rank_rows(const std::vector<const result_row*>& rows);

// The ranking at every size and team of a run, in the order of its rows.
std::vector<size_ranking> rankings_of(const std::vector<result_row>& rows);

// A rate in GB/s (10^9 bytes), as "/rank" writes it beside a figure: "4.31".
std::string gb_per_second(double bytes_per_second);

// The line after a size's rows:
//  quickest: fast, 3.52x quicker than sse3, 6.10x than reference; one process: no interval ...
// or under terse the same numbers only.
void write_ranking(std::ostream& out, report_style style, const size_ranking& ranking);

}  // namespace ostrivane
