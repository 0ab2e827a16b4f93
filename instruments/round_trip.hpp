#pragma once
// How far apart the CPUs of the OpenMP team are: the time a cache line takes
// to go from the calling thread to a worker and back.

#include <optional>
#include <vector>

namespace ostrivane {

// The round trips of the team's pairs (the calling thread and one worker),
// each pair's figure the median of its trips.
struct round_trip_range {
    // Over the pairs kept (all but the outliers); 0 when none was.
    double min_ns = 0;     // the nearest worker's round trip
    double max_ns = 0;     // the farthest worker's
    double median_ns = 0;  // the middle pair's
    // Pairs whose figure no cache line takes (above longest_line_trip_ns):
    // most of their trips waited for the scheduler, the two threads sharing
    // one CPU. Named apart, so that none passes for a distance.
    std::vector<double> outliers_ns = {};

    bool any_kept() const noexcept { return max_ns > 0; }
};

// The farthest CPUs of this project's virtual machines returned a line in
// 530 ns, and a trip between the sockets of a large server takes one or two
// microseconds; a scheduler's wait is milliseconds.
inline constexpr double longest_line_trip_ns = 20'000;

// The range of the pairs' figures `per_pair_ns` (at least one), their median,
// and the outliers apart, in the order given.
round_trip_range summarize_round_trips(const std::vector<double>& per_pair_ns);

// For each worker of the runtime's team in turn, a short ping-pong of one
// cache line with the calling thread (about a millisecond per pair, and at
// least enough trips that a few the scheduler delayed cannot be the median),
// summarized as above; nothing for a team of one. On a virtual machine whose
// CPUs lie far apart on the host the longest is several times the shortest.
std::optional<round_trip_range> measure_round_trips();

}  // namespace ostrivane
