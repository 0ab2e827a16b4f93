#include "report/csv_report.hpp"

#include <ios>

namespace ostrivane {

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

void write_csv_row(std::ostream& out, std::uint64_t size, std::string_view method, int threads, std::string_view data,
                   int round, double seconds, std::optional<bool> verified, std::optional<int> process,
                   double cycles_per_byte, double core_share, bool shared_core, int iterations) {
    const std::streamsize saved = out.precision(9);
    out << size << ',' << csv_field(method) << ',' << threads << ',' << csv_field(data) << ',' << round << ',';
    if (process) out << *process << ',';
    out << seconds << ',' << (verified ? (*verified ? "true" : "false") : "") << ',';
    if (seconds > 0) out << gib_per_second(size, seconds);
    out << ',';
    if (cycles_per_byte > 0) out << cycles_per_byte;
    out << ',';
    if (core_share > 0) out << core_share;
    out << ',';
    if (core_share > 0) out << (shared_core ? "true" : "false");
    out << ',' << iterations << csv_line_end;
    out.precision(saved);
}

void csv_report::row_done(const result_row& row) {
    for (const round_result& r : row.rounds)
        write_csv_row(out_, row.size, row.label, r.threads, data_, r.round + 1, r.seconds,
                      r.checked ? std::optional<bool>(r.verified) : std::nullopt,
                      r.process > 0 ? std::optional<int>(r.process) : std::nullopt, r.cycles_per_byte, r.core_share,
                      r.shared_core, r.iterations);
    out_.flush();
}

}  // namespace ostrivane
