/*
 * Resolves a team list into concrete sizes.
 */
#include "driver/run_plan.hpp"

#include <algorithm>

namespace ostrivane {

std::vector<int> team_sizes(const team_list& list, int max_threads) {
    if (!list.all) return list.sizes;
    std::vector<int> sizes;
    // Strictly below the maximum, so 8 appears once in 1, 2, 4, 8; 12 gives 1, 2, 4, 8, 12.
    for (int t = 1; t < max_threads; t *= 2) sizes.push_back(t);
    sizes.push_back(std::max(max_threads, 1));
    return sizes;
}

}  // namespace ostrivane
