#include "measure/mt19937_bytes.hpp"

#include <array>
#include <cstring>

#include "measure/mt19937_kernels.hpp"

namespace ostrivane {

namespace mt19937 {

void block_scalar(std::uint32_t* state, std::uint8_t* out) noexcept {
    for (std::size_t j = 0; j < block_words; ++j) {
        const std::uint32_t y = (state[j] & upper_mask) | (state[j + 1] & lower_mask);
        std::uint32_t w = state[j + shift_words] ^ (y >> 1) ^ ((y & 1u) ? matrix : 0u);
        state[state_words + j] = w;
        w ^= w >> 11;
        w ^= (w << 7) & temper_b;
        w ^= (w << 15) & temper_c;
        w ^= w >> 18;
        out[j] = static_cast<std::uint8_t>(w);
    }
}

}  // namespace mt19937

instruction_set best_generator_kernel() noexcept {
    static const instruction_set best = best_instruction_set();
    return best;
}

void fill_mt19937_bytes(std::uint32_t seed, std::uint8_t* out, std::uint64_t size, instruction_set kernel) {
    using namespace mt19937;
    // Standard seeding; the engine keeps its seed modulo 2^32, as here.
    alignas(64) std::array<std::uint32_t, buffer_words> state;
    state[0] = seed;
    for (std::uint32_t i = 1; i < state_words; ++i) state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + i;

    auto block = [kernel](std::uint32_t* s, std::uint8_t* o) {
        switch (kernel) {
            case instruction_set::scalar: block_scalar(s, o); break;
            case instruction_set::sse2: block_sse2(s, o); break;
            case instruction_set::avx2: block_avx2(s, o); break;
        }
    };
    while (size >= block_words) {
        block(state.data(), out);
        out += block_words;
        size -= block_words;
        std::memcpy(state.data(), state.data() + block_words, state_words * sizeof(std::uint32_t));
    }
    if (size > 0) {
        // The last, partial block goes through a scratch copy: nothing past the end is written.
        std::array<std::uint8_t, block_words> last;
        block(state.data(), last.data());
        std::memcpy(out, last.data(), static_cast<std::size_t>(size));
    }
}

}  // namespace ostrivane
