#pragma once
// The CSV report: a header, then one record per timed round in run order.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "measure/results.hpp"
#include "measure/run_listener.hpp"
#include "report/report_style.hpp"

namespace ostrivane {

// The switch that asks for this format.
inline constexpr std::string_view csv_switch = "/csv";

inline constexpr const char* csv_header =
    "size_bytes,method,threads,data,round,seconds,verified,gib_per_s,cycles_per_byte,core_share,shared_core,iterations";
// A "/repeat:" run's: which process (1 to N) each round ran in.
inline constexpr const char* csv_header_with_process =
    "size_bytes,method,threads,data,round,process,seconds,verified,gib_per_s,cycles_per_byte,core_share,shared_core,"
    "iterations";
inline constexpr const char* csv_line_end = "\r\n";  // RFC 4180 records end in CRLF

// `text` as one CSV field: in double quotes, its own doubled, when it holds a
// comma, a double quote or a line break (RFC 4180); as it is otherwise.
std::string csv_field(std::string_view text);

// One CSV record of a timed round (round counted from 1); `verified` empty
// for a round that had no check; with `process`, the field after the round;
// `cycles_per_byte` and `core_share` (the row's, in vector operations per
// cycle) empty where 0, not measured; `shared_core` empty with them;
// `iterations` the counts the round timed, its seconds per count.
void write_csv_row(std::ostream& out, std::uint64_t size, std::string_view method, int threads, std::string_view data,
                   int round, double seconds, std::optional<bool> verified, std::optional<int> process = std::nullopt,
                   double cycles_per_byte = 0, double core_share = 0, bool shared_core = false, int iterations = 1);

class csv_report : public run_listener {
public:
    // The style changes nothing in CSV.
    explicit csv_report(std::ostream& out, report_style = {}) : out_(out) {}

    // One header for all the runs it hears (one per team size).
    void run_start(const run_info& info) override {
        data_ = info.data_column;
        if (!header_written_) out_ << (info.processes > 0 ? csv_header_with_process : csv_header) << csv_line_end;
        header_written_ = true;
    }
    // A method's records, written once it is done, when its probes have
    // given every round its cycles per byte, reach the reader at once.
    void row_done(const result_row& row) override;
    // Every record is whole as it is written.
    void finish(const run_results&) override { out_.flush(); }

private:
    std::ostream& out_;
    std::string data_;
    bool header_written_ = false;
};

}  // namespace ostrivane
