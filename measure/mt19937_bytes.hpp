#pragma once
// The low bytes of a standard MT19937 stream, made many at a time.

#include <cstdint>
#include <string_view>

namespace ostrivane {

// Instruction sets a generation kernel may use; every x86-64 CPU has sse2.
enum class generator_kernel { scalar, sse2, avx2 };

inline constexpr generator_kernel generator_kernels[] = {generator_kernel::scalar, generator_kernel::sse2,
                                                         generator_kernel::avx2};

std::string_view kernel_name(generator_kernel kernel) noexcept;

// Whether this CPU can run `kernel`.
bool kernel_supported(generator_kernel kernel) noexcept;

// The fastest kernel this CPU supports; chosen once.
generator_kernel best_generator_kernel() noexcept;

// Writes out[0..size): byte i is the low 8 bits of the (i+1)-th raw output of
// std::mt19937 seeded with `seed`. Bit-exact with one engine call per byte for
// every size; writes nothing outside the range and does not touch `out` when
// size is 0. `kernel` must be supported.
void fill_mt19937_bytes(std::uint32_t seed, std::uint8_t* out, std::uint64_t size,
                        generator_kernel kernel = best_generator_kernel());

}  // namespace ostrivane
