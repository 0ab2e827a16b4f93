#pragma once
// The probes around each row's rounds: the core clock behind its cycles per
// byte, and the share of the core its counting threads had.

#include <optional>
#include <vector>

#include "instruments/core_probe.hpp"
#include "instruments/cycle_counters.hpp"

namespace ostrivane {

// A row whose share of the core fell this far below the best the run saw is
// marked: on this project's Zen 5 guests one vCPU retired 2.4 to 3.8 vector
// operations per cycle from one second to the next, a neighbour's thread on
// the same physical core taking the rest, while a core of its own gave
// within a few percent of its best.
inline constexpr double shared_core_drop = 0.2;

// Operations per cycle: the vector and the scalar probe's.
struct core_share {
    double vector = 0;
    double scalar = 0;

    friend constexpr bool operator==(const core_share&, const core_share&) = default;
};

// The best share seen so far (each figure on its own), and the rule a row's
// share is judged by.
struct core_share_record {
    core_share best{};

    void see(const core_reading& r) noexcept {
        if (r.vector_per_cycle > best.vector) best.vector = r.vector_per_cycle;
        if (r.scalar_per_cycle > best.scalar) best.scalar = r.scalar_per_cycle;
    }
    // Whether a row with `lowest`, the least of its probes, counted on a
    // shared core: either figure more than shared_core_drop below the best.
    constexpr bool shared(const core_share& lowest) const noexcept {
        return (best.vector > 0 && lowest.vector < (1 - shared_core_drop) * best.vector) ||
               (best.scalar > 0 && lowest.scalar < (1 - shared_core_drop) * best.scalar);
    }
};

// What the probes said around one row's rounds.
struct row_probes {
    std::vector<core_reading> readings;  // before and after, of every counting thread
    double clock_ghz = 0;                // the calling thread's, the mean of before and after; 0: not measured

    // The least of each figure over the readings.
    core_share lowest() const noexcept;
};

// The cores of the threads that count a row: the calling thread's alone, or
// with `all_threads` every thread of the OpenMP team, each probing its own
// at once (the calling thread's first). With `thread_ids`, the counting
// threads' ids are stored there, for their cycle counters.
std::vector<core_reading> probe_counting_cores(bool all_threads, std::vector<int>* thread_ids = nullptr);

// The probes of a row from the readings before and after its rounds, each
// with the calling thread's first.
row_probes probes_around(std::vector<core_reading> before, const std::vector<core_reading>& after);

}  // namespace ostrivane
