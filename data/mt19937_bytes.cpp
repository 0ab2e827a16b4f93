// The choice of generation kernel and the fill of one range by one thread.
#include "data/mt19937_bytes.hpp"

#include <array>
#include <cstring>

#include "data/mt19937_kernels.hpp"

namespace ostrivane {

const generator_kernel& best_generator_kernel() noexcept {
    static const generator_kernel& best = generator_kernels.widest_supported();
    return best;
}

namespace mt19937 {

void seed_window(std::uint32_t seed, std::uint32_t* window) noexcept {
    window[0] = seed;
    for (std::uint32_t i = 1; i < state_words; ++i)
        window[i] = 1812433253u * (window[i - 1] ^ (window[i - 1] >> 30)) + i;
}

void fill_from_window(const std::uint32_t* window, std::uint8_t* out, std::uint64_t size,
                      const generator_kernel& kernel, bool streaming) noexcept {
    alignas(64) std::array<std::uint32_t, buffer_words> state;
    std::memcpy(state.data(), window, state_words * sizeof(std::uint32_t));
    block_function* const block = kernel.run;
    // Streaming goes through a block in L1 and then to memory past the caches,
    // in whole 16-byte stores where `out` allows them.
    alignas(64) std::array<std::uint8_t, block_words> scratch;
    streaming = streaming && reinterpret_cast<std::uintptr_t>(out) % 16 == 0;
    while (size >= block_words) {
        if (streaming) {
            block(state.data(), scratch.data());
            stream_block(scratch.data(), out);
        } else {
            block(state.data(), out);
        }
        out += block_words;
        size -= block_words;
        std::memcpy(state.data(), state.data() + block_words, state_words * sizeof(std::uint32_t));
    }
    if (size > 0) {
        // The last, partial block goes through the scratch block: nothing past the end is written.
        block(state.data(), scratch.data());
        std::memcpy(out, scratch.data(), static_cast<std::size_t>(size));
    }
    if (streaming) end_streaming();  // the streamed bytes are visible before the caller says it is done
}

}  // namespace mt19937

void fill_mt19937_bytes(std::uint32_t seed, std::uint8_t* out, std::uint64_t size, const generator_kernel& kernel) {
    using namespace mt19937;
    std::uint32_t window[state_words];
    seed_window(seed, window);
    fill_from_window(window, out, size, kernel);
}

}  // namespace ostrivane
