#include "report/text_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/printable.hpp"

namespace ostrivane {

void write_banner(std::ostream& out, report_style style, const run_info& info) {
    // Data other than the default is named, so that two reports cannot be
    // mistaken for each other.
    if (style.terse) {
        out << info.max_threads << ' ' << rounds;
        if (info.data_named) out << ' ' << printable(info.data);
        out << std::endl;
        return;
    }
    // No end of line: every size block begins with a newline of its own.
    out << "Ostrivane, OpenMP max threads: " << info.max_threads << "\n rounds: " << rounds;
    if (info.data_named) out << "\n data: " << printable(info.data);
    if (info.processes > 0) {
        out << "\n processes: " << info.processes;
        if (const auto& trips = info.round_trips) {
            out << "\n round trip: ";
            if (trips->any_kept())
                out << std::lround(trips->min_ns) << " to " << std::lround(trips->max_ns) << " ns, median "
                    << std::lround(trips->median_ns) << " ns";
            if (const std::size_t n = trips->outliers_ns.size(); n > 0)
                out << (trips->any_kept() ? "; " : "") << n << (n == 1 ? " pair" : " pairs")
                    << " waited for the scheduler, up to "
                    << std::lround(*std::max_element(trips->outliers_ns.begin(), trips->outliers_ns.end())) << " ns";
        }
    }
}

void write_size_header(std::ostream& out, report_style style, std::uint64_t size) {
    if (style.terse) {
        out << size << '\n';
    } else {
        out << "\n string size: " << static_cast<double>(size) / (1 << 20) << "Mb\n";
    }
}

void write_row_end(std::ostream& out, report_style style, const result_row& row) {
    if (!row.statistics) {
        out << interrupted_marker << std::endl;
        return;
    }
    const row_statistics& s = *row.statistics;
    if (s.spread) {
        out << s.spread->median;
        if (s.spread->unstable()) out << ' ' << unstable_marker;
        if (style.full_listing) out << " (" << s.spread->lowest << " to " << s.spread->highest << ", " << s.spread->ratio() << ")";
    } else if (style.full_listing && s.middle) {
        out << '\n';
        for (std::size_t i = 0; i + 1 < s.middle->size(); ++i) out << (*s.middle)[i] << ", ";
        out << s.middle->back() << std::endl;
    } else {
        out << s.figure;
    }
    out << std::endl;
}

}  // namespace ostrivane
