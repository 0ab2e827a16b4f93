#pragma once
// What a run produces: one row per method, size and team, with every round it
// timed and the aggregates of those rounds, computed here once. The report
// formats render these rows and nothing else; a "/repeat:" run pools the rows
// of its processes into the same shape.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/data_naming.hpp"
#include "measure/core_share.hpp"
#include "measure/series.hpp"
#include "platform/machine.hpp"
#include "instruments/round_trip.hpp"

namespace ostrivane {

// What a run of the plan (one per team size) says about itself before its
// first count.
struct run_info : data_naming {
    int max_threads = 1;  // the OpenMP runtime's team
    // Under "/repeat:": how many processes the figures come from, and the
    // round trip range over all of them; 0 and none for a run of one process.
    int processes = 0;
    std::optional<round_trip_range> round_trips = std::nullopt;
    // Under "/interleave": the seed of the order of the rounds; none in the default order.
    std::optional<std::uint32_t> interleave_seed = std::nullopt;
};

// Processes whose figures lie further apart than this are marked: the row's
// figure is then a median of levels, not one level.
inline constexpr double unstable_ratio = 1.25;

// A row's figure over the fresh processes of a "/repeat:" run. Within one
// process the rounds agree to a few percent, but each process sits on a level
// of its own (where the host puts the threads), so the processes, not the
// rounds, are the samples.
struct process_spread {
    double median = 0;   // of the processes' figures
    double lowest = 0;   // the lowest process figure
    double highest = 0;  // the highest

    // highest / lowest: 1 for processes that agree.
    double ratio() const noexcept { return lowest > 0 ? highest / lowest : (highest > 0 ? 1e300 : 1.0); }
    bool unstable() const noexcept { return ratio() > unstable_ratio; }
};

// The spread of one figure per process; `figures` holds at least one.
process_spread spread_of(std::vector<double> figures);

// Mean, median, sample standard deviation and coefficient of variation.
struct aggregates {
    double mean = 0, median = 0, stddev = 0, cv = 0;
};
aggregates aggregates_of(const std::vector<double>& values);

// The aggregates of a whole row, over every round of every process.
struct row_statistics {
    // The figure the text report gives: the trimmed mean of the rounds, or
    // under "/repeat:" the median of the processes' figures.
    double figure = 0;
    // The same of the rounds' CPU times, in ns: of the values the JSON report
    // writes for each round, so that a report read back gives it to the bit.
    double cpu_figure_ns = 0;
    // Of a run of one process, the times that figure is the mean of; none under "/repeat:".
    std::optional<middle_times> middle = std::nullopt;
    std::optional<process_spread> spread = std::nullopt;  // under "/repeat:"
    std::vector<double> process_figures = {};  // seconds, of each process that ran the row, in order
    aggregates real_ns, cpu_ns, bytes_per_second;
    int threads = 1;        // of the last round
    // The counts of the buffer a round timed, fewest and most: chosen once
    // per row, so that they differ only between the processes of "/repeat:".
    int fewest_counts = 1, most_counts = 1;
    // The row's cycles per byte, as its figure is of its seconds (the
    // trimmed mean of its rounds', under "/repeat:" the median of the
    // processes'); 0 where no round had any.
    double cycles_per_byte = 0;
    double instructions_per_byte = 0;  // the same of the counted instructions; 0 where not counted
    double clock_ghz = 0;              // the median of its rounds' clock; 0 where not measured
    // Its share of the core (the median of its processes'), and whether it
    // counted on a shared core: under "/repeat:" when more than half of its
    // processes marked it, as its figure is their median.
    core_share share{};
    bool shared_core = false;
    bool checked = true;    // whether every round had a check
    bool verified = true;   // whether every round passed it
};

// What the probes around rows took, outside every timed interval.
struct probe_cost {
    double seconds = 0;      // wall time
    double cpu_seconds = 0;  // the process's CPU time, all threads
};

// One method at one size with one team: its rounds in the order run (under
// "/repeat:" process by process), and their statistics once it is whole.
struct result_row {
    std::uint64_t size = 0;
    std::string label;
    int team = 1;  // the run's team (the runtime's maximum), not the threads that counted
    bool all_threads = false;  // whether the method counts on every thread of the team, not the calling one
    std::vector<round_result> rounds = {};
    // The run's references, the one for its threads judging its share
    // (share_reference::for_row); none for a row read back.
    share_reference references{};
    probe_cost probes_cost{};  // of the probes around it (under "/interleave", of its size's, on the first row)
    // Set by summarize(): none for a row that a request to stop cut short.
    std::optional<row_statistics> statistics = std::nullopt;

    // Whether `other` is the same method at the same size with the same team.
    bool same_row_as(const result_row& other) const noexcept {
        return label == other.label && size == other.size && team == other.team;
    }
    // Rounds whose check failed.
    int failed() const noexcept;
    // The rounds of process p (1 to N; 0 for a run of one process).
    std::vector<round_result> rounds_of(int process) const;
};

// The rate of `size` bytes counted in `seconds`: 0 for no measurable time.
// The JSON report writes each round's rate so, and reads its seconds back by it.
inline double bytes_per_second(std::uint64_t size, double seconds) noexcept {
    return seconds > 0 ? static_cast<double>(size) / seconds : 0.0;
}

// The same in GiB/s, as the CSV report gives each round's.
inline constexpr double bytes_per_gib = static_cast<double>(std::uint64_t{1} << 30);
inline double gib_per_second(std::uint64_t size, double seconds) noexcept {
    return bytes_per_second(size, seconds) / bytes_per_gib;
}

// The seconds of a whole series' rounds, in the order run; `rounds` holds
// one series.
round_times times_of(const std::vector<round_result>& rounds) noexcept;

// A process's figure of a row: the trimmed mean of its rounds (the ten middle
// of twelve), which is what the process's own text report would print, so
// that a "/repeat:" figure and a single run's compare like for like, and one
// slow or fast round cannot move it as it would a mean of all twelve. None
// for a process that did not finish the row. This is the one definition: the
// JSON report states each process's figure, and the tools read it there.
std::optional<double> process_figure(const std::vector<round_result>& rounds);

// Whether every process that ran the row gave all its rounds, and computes
// its statistics if so (`processes` is 0 for a run of one process).
void summarize(result_row& row, int processes);

// What the JSON context says of the run beyond its rows.
struct run_context {
    machine_info machine;          // described before the first count
    std::string date;              // ISO 8601, when the report was written
    std::string instruction_set;   // the kernel "fast" uses
    int max_threads = 1;           // the OpenMP runtime's maximum team
    double others_busy_cores = 0;  // CPU time others used during the run, per second
    // The core clock over the rows' probes (their median and range, GHz); 0 where never measured.
    double clock_ghz = 0, clock_ghz_min = 0, clock_ghz_max = 0;
    bool cycles_counted = false;  // cycles per byte from the core's counters rather than estimated from the clock
    // The share of a whole core, which each row was judged against
    // (measure/core_share.hpp); under "/repeat:" the median of the processes'.
    core_share best_core_share{};
    // What the slowest thread of the team had while all probed at once,
    // which rows on every thread were judged against; pooled alike.
    core_share team_core_share{};
    std::vector<share_reference> process_core_shares;  // under "/repeat:", each process's
    std::string core_share_set;    // the vector set of the probe
    probe_cost probes_cost{};      // of all the probes of the run (of every process under "/repeat:")
    std::optional<std::uint32_t> interleave_seed = std::nullopt;  // under "/interleave"
    std::optional<round_trip_range> round_trips = std::nullopt;  // none for a team of one
    // Under "/repeat:", each process's median round trip: the pooled median
    // is the median of these.
    std::vector<double> round_trip_medians;
    data_naming data;
    bool team_list = false;   // the run swept teams ("/threads:"): names carry the team
    int processes = 0;        // under "/repeat:", how many; 0 for a run of one process
    bool interrupted = false;  // a request to stop cut the run short
};

// A whole run: its context and its rows in run order.
struct run_results {
    run_context context;
    std::vector<result_row> rows;
};

// The context's figures of the probes from the rows: the clock's median and
// range over every round, where the cycles came from, and the reference the
// rows were judged against (a pooled run's stays the processes').
void describe_probes(run_context& context, const std::vector<result_row>& rows);

// The rows that counted on a shared core.
std::size_t shared_core_rows(const run_results& results) noexcept;

// Adds the rows of one more process of a "/repeat:" run to the run's
// results: each row's rounds after those of the processes before it, a row no
// process before had after the others. The context stays the first
// process's, with the round trip range over all of them, the median of their
// core shares, the busiest process's others_busy_cores, and says
// "interrupted" when any process was. Rows are left for summarize().
void pool_process(run_results& pooled, run_results process);

}  // namespace ostrivane
