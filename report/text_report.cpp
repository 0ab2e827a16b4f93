#include "report/text_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "utility/printable.hpp"
#include "report/ranking.hpp"

namespace ostrivane {

void write_banner(std::ostream& out, report_style style, const run_info& info) {
    // Data other than the default is named, so that two reports cannot be
    // mistaken for each other.
    if (style.terse) {
        // The fields are the team, the rounds and, only where the data is named, its name last, so
        // the first two keep their places.
        out << info.max_threads << ' ' << rounds;
        if (info.data_named) out << ' ' << printable(info.data);
        out << std::endl;
        return;
    }
    // No end of line: every size block begins with a newline of its own.
    out << "Ostrivane, OpenMP max threads: " << info.max_threads << "\n rounds: " << rounds;
    if (info.data_named) {
        out << "\n data: " << printable(info.data);
        // An extent of zero bytes is left out altogether, with its brackets.
        if (info.extent.bytes > 0) {
            out << " (" << (info.extent.at_least ? "at least " : "") << info.extent.bytes
                << (info.extent.bytes == 1 ? " byte" : " bytes");
            if (info.extent.repeats) out << "; repeated to fill each larger buffer";
            out << ')';
        }
    }
    if (info.interleave_seed) out << "\n interleaved rounds, seed " << *info.interleave_seed;
    if (info.processes > 0) {
        out << "\n processes: " << info.processes;
        if (const auto& trips = info.round_trips) {
            out << "\n round trip: ";
            // Kept pairs and outliers are told separately, and either may be missing; the "; " is
            // written only when the first part was.
            if (trips->any_kept())
                out << std::lround(trips->min_ns) << " to " << std::lround(trips->max_ns) << " ns, median "
                    << std::lround(trips->median_ns) << " ns";
            // The count is tested before max_element is dereferenced, which an empty list would
            // not allow.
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
        // Whole MiB as the report always named them; a smaller or uneven
        // size in KiB in the same style, or in bytes.
        out << "\n string size: ";
        // 1.5 MiB is no whole number of MiB and prints as "1536Kb". A size of 0 divides evenly and
        // prints as "0Mb".
        if (size % (1 << 20) == 0) {
            out << static_cast<double>(size) / (1 << 20) << "Mb\n";
        } else if (size % (1 << 10) == 0) {
            out << (size >> 10) << "Kb\n";
        } else {
            out << size << (size == 1 ? " byte\n" : " bytes\n");
        }
    }
}

void write_cycles(std::ostream& out, const result_row& row) {
    const row_statistics& s = *row.statistics;
    const bool counted = std::any_of(row.rounds.begin(), row.rounds.end(),
                                     [](const round_result& r) { return r.instructions_per_byte > 0; });
    out << " (";
    if (s.cycles_per_byte <= 0) {
        out << "no cycles";
    } else if (counted) {
        out << s.cycles_per_byte << " cycles/byte, " << s.instructions_per_byte << " instructions/byte";
    } else {
        out << s.cycles_per_byte << " cycles/byte at " << s.clock_ghz << " GHz";
    }
    // Both figures, as the row was judged by either: a row marked for its
    // scalar adds shows which fell.
    if (s.share.vector > 0) {
        out << "; core share " << s.share.vector << " vector";
        if (s.share.scalar > 0) out << ", " << s.share.scalar << " scalar";
    }
    write_counts(out << "; ", s) << ')';
}

std::ostream& write_counts(std::ostream& out, const row_statistics& s) {
    out << s.fewest_counts;
    if (s.most_counts != s.fewest_counts) out << " to " << s.most_counts;
    return out << (s.most_counts == 1 ? " count a round" : " counts a round, times per count");
}

void write_probe_summary(std::ostream& out, const run_context& c) {
    out << " clock: ";
    if (c.clock_ghz > 0) {
        out << c.clock_ghz << " GHz (" << c.clock_ghz_min << " to " << c.clock_ghz_max << "); cycles per byte "
            << (c.cycles_counted ? "counted by the core" : "estimated from the clock");
    } else {
        out << "not measured on this CPU";
    }
    out << "\n best core share: " << c.best_core_share.vector << ' ' << c.core_share_set << " operations and "
        << c.best_core_share.scalar << " scalar adds per cycle; a row more than " << shared_core_drop * 100
        << "% below is marked " << shared_core_marker;
    if (c.team_core_share.vector > 0 || c.team_core_share.scalar > 0)
        out << "\n team's core share: " << c.team_core_share.vector << ' ' << c.core_share_set << " operations and "
            << c.team_core_share.scalar << " scalar adds per cycle, its slowest thread's with every thread probing"
            << " at once; a row on every thread is judged against it";
    out << "\n probes: " << c.probes_cost.seconds << " s of wall time, "
        << c.probes_cost.cpu_seconds << " s of CPU time, outside every timed interval" << std::endl;
}

void write_row_end(std::ostream& out, report_style style, const result_row& row) {
    if (!row.statistics) {
        out << interrupted_marker << std::endl;
        return;
    }
    const row_statistics& s = *row.statistics;
    // The mark only where this program added to the layouts: the default,
    // "/terse" and "/full" stay as they always were.
    const bool mark_shared = s.shared_core && (style.cycles || style.rank);
    // With /rank, the figure's rate beside it: " (4.01 GiB/s)", or the number alone.
    const auto rate = [&] {
        if (!style.rank) return;
        const std::string gibs = gib_per_second_text(bytes_per_second(row.size, s.figure));
        if (style.terse) {
            out << ' ' << gibs;
        } else {
            out << " (" << gibs << " GiB/s)";
        }
    };
    if (!s.spread && style.full_listing) {
        // A row of one process: summarize() kept its middle times.
        const middle_times& middle = s.middle.value();
        out << '\n';
        for (std::size_t i = 0; i + 1 < middle.size(); ++i) out << middle[i] << ", ";
        out << middle.back();
    } else {
        out << (s.spread ? s.spread->median : s.figure);
    }
    rate();
    if (s.spread && s.spread->unstable()) out << ' ' << unstable_marker;
    if (mark_shared) out << ' ' << shared_core_marker;
    if (s.spread && style.full_listing)
        out << " (" << s.spread->lowest << " to " << s.spread->highest << ", " << s.spread->ratio() << ")";
    // A batched row says so; a row of one count a round keeps the listing as it was.
    if (style.full_listing && !style.cycles && s.most_counts > 1) write_counts(out << " (", s) << ')';
    if (style.cycles) write_cycles(out, row);
    out << std::endl;
    // The listing's line is ended above; the empty line after it follows.
    if (!s.spread && style.full_listing) out << std::endl;
}

void text_report::size_done(const size_ranking& ranking) {
    if (style_.rank) write_ranking(out_, style_, ranking);
    out_ << std::endl;
}

}  // namespace ostrivane
