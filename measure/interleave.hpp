#pragma once
// The order of interleaved rounds ("/interleave"): every round of every
// method of one size, the methods in an order shuffled afresh for each round,
// so that a neighbour who arrives halfway through a size slows every method's
// rounds alike instead of one method's rows.

#include <cstdint>
#include <random>
#include <vector>

namespace ostrivane {

// The seed of the shuffle unless told otherwise; the report states it, so
// that an order can be run again.
inline constexpr std::uint32_t default_interleave_seed = 20261225;

// The shuffle's own engine: MT19937's outputs are the same in every standard
// library, and so are the orders drawn from them below (std::shuffle's are not).
using interleave_engine = std::mt19937;

// `round_count` orders of the methods 0 to methods - 1, each a permutation
// drawn from `engine` (Fisher-Yates, each choice by rejection from one
// 32-bit output, so that no method is favoured).
std::vector<std::vector<int>> shuffled_rounds(int methods, int round_count, interleave_engine& engine);

}  // namespace ostrivane
