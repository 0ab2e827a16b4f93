#include "measure/test_buffer.hpp"

namespace ostrivane {

test_buffer make_test_buffer(std::mt19937& seed_engine, std::uniform_int_distribution<std::uint32_t>& seed_distribution,
                             std::uint64_t size) {
    std::mt19937 data_engine(seed_distribution(seed_engine));
    test_buffer buffer(size);
    std::uint8_t* out = buffer.data();
    // Not uniform_int_distribution(0, 255): that derives bytes from other bits.
    for (std::uint64_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(data_engine());
    return buffer;
}

}  // namespace ostrivane
