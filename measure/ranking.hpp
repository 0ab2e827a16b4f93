#pragma once
// "/rank"'s answers, worked out here once with the results and rendered by
// every format: at each size, for each team, the quickest verified method on
// the calling thread and the quickest on every thread of the team, each with
// how many times quicker it is than the next and than "reference", and
// whether that lead is larger than what separates a method from itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measure/comparison.hpp"
#include "measure/results.hpp"

namespace ostrivane {

// The method every other on the calling thread is measured against.
inline constexpr std::string_view reference_label = "reference";

// The quickest method against one other: the other's figure over the
// quickest's (1 or more), with the interval on that ratio where the processes
// give one, and whether the lead is clear (lead_is_clear).
struct rank_step {
    std::string label;
    double times = 1;
    std::optional<ratio_bounds> interval = std::nullopt;
    bool clear = false;
};

// Without an interval, the least lead that may count: the change compare.py
// needs by default to call one. The rounds of one process share its level,
// so a lead there can sit within their spread and still be the process's
// alone: two runs of one build at 64 KiB, whose batched middle rounds lay
// within 0.5%, named sequential 1.01x and 1.02x quicker than sse3.
inline constexpr double least_clear_lead = 1.05;

// Whether `quickest` leads `other` by more than a method differs from
// itself. Over processes enough for an interval, where the interval on the
// ratio excludes 1; otherwise where the lead is least_clear_lead or more and
// their samples do not overlap: the slowest of the quickest's is quicker
// than the quickest of the other's. A row's samples are its processes'
// figures under "/repeat:", else its ten middle rounds, which is how far one
// method's rounds lie from each other.
bool lead_is_clear(const row_statistics& quickest, const row_statistics& other,
                   const std::optional<ratio_bounds>& interval);

// One question's answer at one size with one team. Only a row that was
// checked and passed every check is ranked: a yardstick ("read") and a failed
// row never win. Rows are ranked by their figure (what the text report
// prints), the first in run order winning an equal figure.
struct rank_answer {
    int rows = 0;            // the rows the question covers, ranked or not; 0: none was run
    int ranked = 0;          // those ranked; 0: none was verified
    std::string quickest;    // empty when none was
    double bytes_per_second = 0;  // the quickest's rate, by its figure
    std::optional<rank_step> next = std::nullopt;       // the second quickest
    // None where "reference" is the quickest or the next, or not ranked.
    std::optional<rank_step> reference = std::nullopt;
    // Under "/repeat:", the fewest processes behind the answer; 0 where that is one.
    int processes = 0;

    // Whether the quickest does not clearly lead the next: then no method wins.
    bool tie() const noexcept { return next && !next->clear; }
};

// The two answers at one size with one team. A run that sweeps teams
// ("/threads:") is answered team by team, as its text report prints it: the
// team is part of the question, and a row on one team never outranks a row
// on another.
struct size_ranking {
    std::uint64_t size = 0;
    int team = 1;
    rank_answer single_thread{};  // the methods on the calling thread
    rank_answer every_thread{};   // the methods on every thread of the team
};

// The ranking of `rows`, all of one size and team (those without statistics,
// cut short, are left out).
size_ranking rank_rows(const std::vector<const result_row*>& rows);

// The ranking at every size and team of a run, in the order of its rows.
std::vector<size_ranking> rankings_of(const std::vector<result_row>& rows);

}  // namespace ostrivane
