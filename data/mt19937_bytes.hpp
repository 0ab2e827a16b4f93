#pragma once
// The low bytes of a standard MT19937 stream, made many at a time.

#include <cstdint>

#include "data/mt19937_kernels.hpp"
#include "library/kernel_table.hpp"
#include "library/kernel_target.hpp"
#include "platform/worker_pool.hpp"

namespace ostrivane {

// The generation kernels, each forced in turn by the tests; each line's
// target is the one its unit is compiled for.
#if defined(__aarch64__)
inline constexpr kernel_table generator_kernels{
    generator_kernel{"scalar", OSTRIVANE_TARGET_BASELINE, &mt19937::block_scalar},
    generator_kernel{"neon", OSTRIVANE_TARGET_NEON, &mt19937::block_neon}};
#else
inline constexpr kernel_table generator_kernels{
    generator_kernel{"scalar", OSTRIVANE_TARGET_BASELINE, &mt19937::block_scalar},
    generator_kernel{"sse2", OSTRIVANE_TARGET_SSE2, &mt19937::block_sse2},
    generator_kernel{"avx2", OSTRIVANE_TARGET_AVX2, &mt19937::block_avx2},
    generator_kernel{"avx512", OSTRIVANE_TARGET_AVX512F, &mt19937::block_avx512}};
#endif

// The generation kernel in use: the widest of the family this CPU runs,
// chosen once.
const generator_kernel& best_generator_kernel() noexcept;

// Writes out[0..size): byte i is the low 8 bits of the (i+1)-th raw output of
// std::mt19937 seeded with `seed`. Bit-exact with one engine call per byte for
// every size; writes nothing outside the range and does not touch `out` when
// size is 0. `kernel`, one of generator_kernels, must run on this CPU.
void fill_mt19937_bytes(std::uint32_t seed, std::uint8_t* out, std::uint64_t size,
                        const generator_kernel& kernel = best_generator_kernel());

// The same bytes, made by the pool's threads at once: each jumps the engine
// ahead to its share of the range and generates that. The calling thread makes
// the last `cached_bytes` with ordinary stores, and the workers stream the rest
// to memory past the caches (the cut is fill_plan's). The first use for a size and
// pool works out the jumps (some ms each) and keeps them for the run.
// Throws std::bad_alloc when they cannot be kept.
void fill_mt19937_bytes_in_parallel(std::uint32_t seed, std::uint8_t* out, std::uint64_t size,
                                    std::uint64_t cached_bytes,
                                    const generator_kernel& kernel = best_generator_kernel(),
                                    worker_pool& pool = worker_pool::shared());

}  // namespace ostrivane
