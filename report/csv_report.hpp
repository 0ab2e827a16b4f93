#pragma once
// The CSV report: a header, then one record per timed round in run order.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "measure/series.hpp"
#include "report/report_writer.hpp"

namespace ostrivane {

inline constexpr const char* csv_header = "size_bytes,method,threads,data,round,seconds,verified,gib_per_s";
// A "/repeat:" run's: which process (1 to N) each round ran in.
inline constexpr const char* csv_header_with_process =
    "size_bytes,method,threads,data,round,process,seconds,verified,gib_per_s";
inline constexpr const char* csv_line_end = "\r\n";  // RFC 4180 records end in CRLF

// `text` as one CSV field: in double quotes, its own doubled, when it holds a
// comma, a double quote or a line break (RFC 4180); as it is otherwise.
std::string csv_field(std::string_view text);

// One CSV record of a timed round (round counted from 1); `verified` empty
// for a round that had no check; with `process`, the field after the round.
void write_csv_row(std::ostream& out, std::uint64_t size, std::string_view method, int threads, std::string_view data,
                   int round, double seconds, std::optional<bool> verified, std::optional<int> process = std::nullopt);

class csv_report {
public:
    explicit csv_report(std::ostream& out) : out_(out) {}

    // One header for all the runs it hears (one per team size).
    void run_start(const run_info& info) {
        info_ = info;
        if (!header_written_) out_ << csv_header << csv_line_end;
        header_written_ = true;
    }
    void size_start(std::uint64_t size) { size_ = size; }
    void method_start(std::string_view label) { label_ = label; }
    void round_done(const round_result& r) {
        write_csv_row(out_, size_, label_, r.threads, info_.data_column, r.round + 1, r.seconds,
                      r.checked ? std::optional<bool>(r.verified) : std::nullopt);
    }
    // A method's records reach the reader as soon as it is done.
    void method_done(const round_times&) { out_.flush(); }
    void size_done(std::uint64_t) {}
    void run_end() {}
    // Every record is whole as it is written.
    void finish(bool) { out_.flush(); }

private:
    std::ostream& out_;
    run_info info_;
    std::uint64_t size_ = 0;
    std::string_view label_;
    bool header_written_ = false;
};

}  // namespace ostrivane
