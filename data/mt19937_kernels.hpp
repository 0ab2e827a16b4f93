#pragma once
// What the generation kernels share: the twist and temper constants of MT19937
// and the linear state layout they run on.
//
// The state is an array of state_words + block_words words. Word state_words + j
// is the twist of words j, j + 1 and j + shift_words, all of them earlier in the
// array, so a kernel computes the block front to back with plain vector loads
// and stores (any width up to state_words - shift_words = 227 words) and never
// wraps around a ring. After a block the last state_words words move to the front.

#include <cstddef>
#include <cstdint>

#include "library/kernel_table.hpp"

namespace ostrivane {

namespace mt19937 {

inline constexpr std::size_t state_words = 624;
inline constexpr std::size_t shift_words = 397;
// Outputs per block: a multiple of every kernel's step (up to 64 words), long
// enough that moving the state to the front after each block costs little.
inline constexpr std::size_t block_words = 4 * state_words;
inline constexpr std::size_t buffer_words = state_words + block_words;

inline constexpr std::uint32_t matrix = 0x9908b0df;
inline constexpr std::uint32_t upper_mask = 0x80000000;
inline constexpr std::uint32_t lower_mask = 0x7fffffff;
inline constexpr std::uint32_t temper_b = 0x9d2c5680;
inline constexpr std::uint32_t temper_c = 0xefc60000;

// The next word of the sequence from the words state_words, state_words - 1 and
// state_words - shift_words places before it.
constexpr std::uint32_t twist_word(std::uint32_t oldest, std::uint32_t next, std::uint32_t shifted) noexcept {
    const std::uint32_t y = (oldest & upper_mask) | (next & lower_mask);
    return shifted ^ (y >> 1) ^ ((y & 1u) ? matrix : 0u);
}

// Computes words state_words .. buffer_words - 1 of `state` and writes the
// low bytes of their tempered values to out[0 .. block_words). Each in its
// own unit, built for its set.
using block_function = void(std::uint32_t* state, std::uint8_t* out) noexcept;
block_function block_scalar, block_sse2, block_avx2, block_avx512, block_neon;

}  // namespace mt19937

using generator_kernel = kernel<mt19937::block_function>;

namespace mt19937 {

// Copies one block of block_words bytes, 16-byte aligned at both ends, to
// memory past the caches (plain stores where the architecture has no such
// store); end_streaming() then makes the copies visible to other threads.
void stream_block(const std::uint8_t* block, std::uint8_t* out) noexcept;
void end_streaming() noexcept;

// The first state_words words of the engine's standard seeding (the engine
// keeps its seed modulo 2^32, as here).
void seed_window(std::uint32_t seed, std::uint32_t* window) noexcept;

// out[0..size) from the outputs that follow the state_words words of `window`,
// the first being the tempered word state_words; with a supported `kernel`
// of generator_kernels.
// `streaming` sends whole blocks to memory without keeping them in the caches.
void fill_from_window(const std::uint32_t* window, std::uint8_t* out, std::uint64_t size,
                      const generator_kernel& kernel, bool streaming = false) noexcept;

}  // namespace mt19937

}  // namespace ostrivane
