#pragma once
// How far apart the CPUs of the OpenMP team are: the time a cache line takes
// to go from the calling thread to a worker and back.

#include <optional>

namespace ostrivane {

struct round_trip_range {
    double min_ns = 0;  // the nearest worker's round trip
    double max_ns = 0;  // the farthest worker's
};

// For each worker of the runtime's team in turn, a short ping-pong of one
// cache line with the calling thread (about a millisecond per pair, the
// median trip), and the shortest and longest of those; nothing
// for a team of one. On a virtual machine whose CPUs lie far apart on the
// host the longest is several times the shortest.
std::optional<round_trip_range> measure_round_trips();

}  // namespace ostrivane
