#pragma once
// The low bytes of a standard MT19937 stream, made many at a time.

#include <cstdint>

#include "counters/instruction_set.hpp"

namespace ostrivane {

// The generation kernel in use: the widest this CPU runs, chosen once.
instruction_set best_generator_kernel() noexcept;

// Writes out[0..size): byte i is the low 8 bits of the (i+1)-th raw output of
// std::mt19937 seeded with `seed`. Bit-exact with one engine call per byte for
// every size; writes nothing outside the range and does not touch `out` when
// size is 0. `kernel` must be supported by this CPU.
void fill_mt19937_bytes(std::uint32_t seed, std::uint8_t* out, std::uint64_t size,
                        instruction_set kernel = best_generator_kernel());

}  // namespace ostrivane
