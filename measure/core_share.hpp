#pragma once
// The probes around each row's rounds: the core clock behind its cycles per
// byte, and the share of the core its counting threads had, judged against
// the share the run's cores give when whole, or for a row on every thread
// against what its team had at the start.

#include <vector>

#include "instruments/core_probe.hpp"
#include "instruments/cycle_counters.hpp"

namespace ostrivane {

// A row whose share of the core fell this far below the run's reference is
// marked: on this project's Zen 5 guests one vCPU retired 2.4 to 3.8 vector
// operations per cycle from one second to the next, a neighbour's thread on
// the same physical core taking the rest, while a core of its own gave
// within a few percent of the others.
inline constexpr double shared_core_drop = 0.2;

// Before its first row a run probes the cores of its team this many times
// (probe_cores_at_once): the readings its reference comes from.
inline constexpr int reference_probes = 3;

// Operations per cycle: the vector and the scalar probe's. 0: not measured.
struct core_share {
    double vector = 0;
    double scalar = 0;

    friend constexpr bool operator==(const core_share&, const core_share&) = default;
};

// The share a whole core gives, from readings of the run's cores: each figure
// the highest once the top tenth of the readings (and at least one, of two
// or more) is set aside, so that no single reading, however odd, sets it.
// A tenth, not more: a probe's tries already drop a misread clock and a share
// past the core's widths, while a neighbour lowers many readings at once (at
// a load of 58 here the upper quartile of 45 readings lay 7% below the best
// core, the top tenth at it). Readings without the figure (0) do not count.
core_share reference_share(const std::vector<core_reading>& readings);

// The run's two references. A row on the calling thread is judged against a
// whole core's share. A row on every thread is judged against what the
// slowest thread of the team had while all of them probed at once: on a
// guest the host now and then puts two of the team's vCPUs on one physical
// core, and that pair then gets some 0.72 of a core each (Zen 5, 15 vCPUs,
// pairs found by probing two vCPUs at once, changing over minutes), so
// against a whole core's share every row on every thread of such a run was
// marked, the machine quiet. Each reference probe gives its slowest
// thread's share; the team's is their median, so that one probe with a
// neighbour for a moment does not set it.
struct share_reference {
    core_share whole;
    core_share team;

    const core_share& for_row(bool all_threads) const noexcept { return all_threads ? team : whole; }
    friend constexpr bool operator==(const share_reference&, const share_reference&) = default;
};
share_reference reference_shares(const std::vector<std::vector<core_reading>>& team_probes);

// A row's share from its probes before and after its rounds, a reading per
// counting thread in the same order: each thread's the higher of its two,
// so that one odd reading at either end does not mark the row, and the row's
// the least over its threads, since a count on every thread waits for the
// slowest.
core_share row_share(const std::vector<core_reading>& before, const std::vector<core_reading>& after);

// Whether a row of `share` counted on a shared core: either figure more than
// shared_core_drop below the reference's. A figure not measured judges nothing.
constexpr bool counted_on_shared_core(const core_share& reference, const core_share& share) noexcept {
    const auto fell = [](double whole, double had) { return whole > 0 && had > 0 && had < (1 - shared_core_drop) * whole; };
    return fell(reference.vector, share.vector) || fell(reference.scalar, share.scalar);
}

// What the probes said around one row's rounds, with the calling thread's
// reading first on either side.
struct row_probes {
    std::vector<core_reading> before;
    std::vector<core_reading> after;

    // The calling thread's clock, the mean of before and after; 0: not measured.
    double clock_ghz() const noexcept;
    core_share share() const { return row_share(before, after); }
};

// The cores of the threads that count a row: the calling thread's alone, or
// with `all_threads` every thread of the OpenMP team, each probing its own
// at once (the calling thread's first). With `thread_ids`, the counting
// threads' ids are stored there, for their cycle counters.
std::vector<core_reading> probe_counting_cores(bool all_threads, std::vector<int>* thread_ids = nullptr);

}  // namespace ostrivane
