#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "data/data_shape.hpp"

namespace ostrivane {
namespace {

TEST(skewed_byte, uses_each_uniform_value_once_in_a_table_of_51_values) {
    std::array<int, 256> hits{};
    for (int u = 0; u < 256; ++u) ++hits[skewed_byte(static_cast<std::uint8_t>(u))];
    EXPECT_EQ(hits[0], 128);
    EXPECT_EQ(std::count_if(hits.begin(), hits.end(), [](int n) { return n > 0; }), 51);
}

}  // namespace
}  // namespace ostrivane
