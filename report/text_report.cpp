#include "report/text_report.hpp"

#include <algorithm>

namespace ostrivane {

void write_banner(std::ostream& out, text_style style, const run_info& info) {
    // Data other than the default is named, so that two reports cannot be
    // mistaken for each other.
    if (style.terse) {
        out << info.max_threads << ' ' << rounds;
        if (info.data_named) out << ' ' << printable(info.data);
        out << std::endl;
    } else {
        // No end of line: every size block begins with a newline of its own.
        out << "Ostrivane, OpenMP max threads: " << info.max_threads << "\n rounds: " << rounds;
        if (info.data_named) out << "\n data: " << printable(info.data);
    }
}

void write_size_header(std::ostream& out, text_style style, std::uint64_t size) {
    if (style.terse) {
        out << size << '\n';
    } else {
        out << "\n string size: " << static_cast<double>(size) / (1 << 20) << "Mb\n";
    }
}

void write_summary(std::ostream& out, round_times times, bool full_listing) {
    if (!full_listing) {
        out << trimmed_mean(times);
        return;
    }
    std::sort(times.begin(), times.end());
    out << '\n';
    for (int i = 1; i < kept_rounds; ++i) out << times[i] << ", ";
    out << times[kept_rounds] << std::endl;
}

}  // namespace ostrivane
