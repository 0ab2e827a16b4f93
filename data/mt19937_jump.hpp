#pragma once
// Jumping an MT19937 state far ahead without running the generator.
//
// The twist is linear over GF(2) on a 19937-bit state, so the state after J
// outputs is g(T) applied to the state now, where T is one step and
// g(x) = x^J mod phi(x) with phi the characteristic polynomial of T. phi is
// found once from the engine's own output by Berlekamp-Massey; g costs a few
// squarings modulo phi; applying it costs one pass of about 20000 steps.

#include <array>
#include <cstdint>

#include "data/mt19937_kernels.hpp"

namespace ostrivane::mt19937 {

inline constexpr std::size_t state_bits = 19937;

// A polynomial over GF(2) of degree at most state_bits, bit i of the array the
// coefficient of x^i.
using polynomial = std::array<std::uint64_t, (state_bits + 64) / 64>;

// phi, of degree state_bits; computed at first use.
const polynomial& characteristic_polynomial();

// x^steps mod phi.
polynomial jump_polynomial(std::uint64_t steps);

// The 624 words x[k .. k+623] of the sequence that `window` holds, advanced to
// x[k+J .. k+J+623] for the J that `jump` was made for. Only the top bit of
// word 0 enters later outputs, so its low 31 bits may differ from a stepped state.
void jump_state(const std::uint32_t* window, const polynomial& jump, std::uint32_t* out) noexcept;

}  // namespace ostrivane::mt19937
