#include "report/csv_report.hpp"

#include <ios>

namespace ostrivane {

void write_csv_row(std::ostream& out, std::uint64_t size, std::string_view method, int threads, std::string_view data,
                   int round, double seconds, bool verified) {
    // No label or data name holds a comma, quote or line break, so no field
    // needs quoting.
    const std::streamsize saved = out.precision(9);
    out << size << ',' << method << ',' << threads << ',' << data << ',' << round << ',' << seconds << ','
        << (verified ? "true" : "false") << ',';
    if (seconds > 0) out << static_cast<double>(size) / seconds / static_cast<double>(std::uint64_t{1} << 30);
    out << csv_line_end;
    out.precision(saved);
}

}  // namespace ostrivane
