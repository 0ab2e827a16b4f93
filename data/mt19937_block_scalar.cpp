// The scalar generation kernel: one word at a time, for CPUs and tests
// without vectors.
#include "data/mt19937_kernels.hpp"

namespace ostrivane::mt19937 {

void block_scalar(std::uint32_t* state, std::uint8_t* out) noexcept {
    for (std::size_t j = 0; j < block_words; ++j) {
        std::uint32_t w = twist_word(state[j], state[j + 1], state[j + shift_words]);
        state[state_words + j] = w;
        w ^= w >> 11;
        w ^= (w << 7) & temper_b;
        w ^= (w << 15) & temper_c;
        w ^= w >> 18;
        out[j] = static_cast<std::uint8_t>(w);
    }
}

}  // namespace ostrivane::mt19937
