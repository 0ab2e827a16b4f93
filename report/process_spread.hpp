#pragma once
// A row's figure over the fresh processes of a "/repeat:" run. Within one
// process the rounds agree to a few percent, but each process sits on a level
// of its own (where the host puts the threads), so the processes, not the
// rounds, are the samples.

#include <vector>

namespace ostrivane {

// Processes whose figures lie further apart than this are marked: the
// row's figure is then a median of levels, not one level.
inline constexpr double unstable_ratio = 1.25;
// The word after such a figure in the text report.
inline constexpr const char* unstable_marker = "unstable";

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

}  // namespace ostrivane
