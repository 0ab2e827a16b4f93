#pragma once
// The text report: a banner, one block per buffer size, one line per method.

#include <cstdint>
#include <ostream>
#include <vector>

#include "measure/results.hpp"
#include "measure/run_listener.hpp"
#include "measure/series.hpp"
#include "report/report_style.hpp"

namespace ostrivane {

void write_banner(std::ostream& out, report_style style, const run_info& info);

void write_size_header(std::ostream& out, report_style style, std::uint64_t size);

// Written at once for every round whose check fails, before the summary.
inline constexpr const char* failed_marker = "failed ";
// Ends the line of a method whose series a request to stop cut short.
inline constexpr const char* interrupted_marker = "interrupted";
// Follows the figure of a row whose processes lie more than unstable_ratio apart.
inline constexpr const char* unstable_marker = "unstable";
// Follows the figure of a row that counted on a shared core (with /cycles or /rank).
inline constexpr const char* shared_core_marker = "shared core";

// With /cycles, after the figure: ` (0.452 cycles/byte at 3.72 GHz; core
// share 3.9)`, or the counted cycles and instructions; the row's share of the
// core where it was measured.
void write_cycles(std::ostream& out, const result_row& row);

// The counts of its buffer a row's rounds timed (measure/timed_count.hpp):
// "1 count a round", "512 counts a round, times per count", under "/repeat:"
// "480 to 512 counts ...". With /cycles on every row; with /full on a row of
// more than one, so that a listing of one count a round stays as it was.
std::ostream& write_counts(std::ostream& out, const row_statistics& s);

// With /cycles, the run's last lines: the clock, the source of the cycles,
// the share of a whole core the rows were judged against, what the probes took.
void write_probe_summary(std::ostream& out, const run_context& context);

// Writes a row's figure as the text report ends its line: the mean of its
// ten middle rounds (with full_listing a newline and those times, fastest
// first, joined by ", "), or under "/repeat:" the median of its processes'
// figures (with full_listing their range and ratio), or interrupted_marker
// for a row cut short.
void write_row_end(std::ostream& out, report_style style, const result_row& row);

class text_report : public run_listener {
public:
    text_report(std::ostream& out, report_style style) : out_(out), style_(style) {}

    void run_start(const run_info& info) override { write_banner(out_, style_, info); }
    void size_start(std::uint64_t size) override { write_size_header(out_, style_, size); }
    void row_start(const result_row& row) override {
        if (!style_.terse) out_ << row.label << ":\t";
    }
    void round_done(const result_row&, const round_result& result) override {
        if (!result.verified) out_ << failed_marker;
    }
    void row_done(const result_row& row) override { write_row_end(out_, style_, row); }
    // With /rank, the size's answer after its rows.
    void size_done(const size_ranking& ranking) override;
    void finish(const run_results& results) override {
        if (style_.cycles && !style_.terse) write_probe_summary(out_, results.context);
        out_.flush();
    }

private:
    std::ostream& out_;
    report_style style_;
};

}  // namespace ostrivane
