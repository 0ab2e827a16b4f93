#pragma once
#include <cstdint>

namespace ostrivane::bench {
void fill_with_std_engine(std::uint32_t seed, std::uint8_t* out, std::uint64_t size);
}
