// The baseline the generator is measured against: one std::mt19937 call per
// byte, the way the bytes are defined. Built at -O2 on its own.
#include "std_engine_bytes.hpp"

#include <random>

namespace ostrivane::bench {

void fill_with_std_engine(std::uint32_t seed, std::uint8_t* out, std::uint64_t size) {
    std::mt19937 engine(seed);
    for (std::uint64_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(engine());
}

}  // namespace ostrivane::bench
