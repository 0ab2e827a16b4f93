#include "measure/interleave.hpp"

#include <numeric>
#include <utility>

namespace ostrivane {

namespace {
// A uniform draw from 0 to bound - 1: outputs above the largest multiple of
// `bound` are drawn again.
std::uint32_t below(std::uint32_t bound, interleave_engine& engine) {
    const std::uint64_t range = std::uint64_t{1} << 32;
    const std::uint64_t limit = range - range % bound;
    for (;;) {
        const std::uint64_t draw = engine();
        if (draw < limit) return static_cast<std::uint32_t>(draw % bound);
    }
}
}  // namespace

std::vector<std::vector<int>> shuffled_rounds(int methods, int round_count, interleave_engine& engine) {
    std::vector<std::vector<int>> orders;
    for (int r = 0; r < round_count; ++r) {
        std::vector<int> order(static_cast<std::size_t>(methods > 0 ? methods : 0));
        std::iota(order.begin(), order.end(), 0);
        for (std::size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[below(static_cast<std::uint32_t>(i), engine)]);
        orders.push_back(std::move(order));
    }
    return orders;
}

}  // namespace ostrivane
