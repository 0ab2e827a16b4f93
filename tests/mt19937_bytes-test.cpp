/*
 * Checks the Mersenne Twister byte generator against bytes recomputed by oracle_bytes, one byte
 * for each generator step. The tests go from a single large fill to the jump polynomials, which
 * move a state window ahead without stepping through it, and then to the parallel fill, whose
 * separately made parts have to join into the same stream. The last test checks the choice of
 * kernel.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "data/mt19937_bytes.hpp"
#include "data/mt19937_jump.hpp"
#include "method_table.hpp"

namespace ostrivane {
namespace {

// Each generator kernel against the standard engine: kernel_table-test's
// every_kernel.

TEST(fill_mt19937_bytes, the_largest_buffer_is_exact_with_the_chosen_kernel) {
    const std::uint64_t size = std::uint64_t{1} << 27;
    const std::vector<std::uint8_t> want = oracle_bytes(3'499'211'612u, size);
    std::vector<std::uint8_t> out(size);
    fill_mt19937_bytes(3'499'211'612u, out.data(), size);
    EXPECT_TRUE(out == want);
    // Clears the right bytes left by the first fill, so that they cannot hide a part the parallel
    // fill misses.
    std::fill(out.begin(), out.end(), 0);
    fill_mt19937_bytes_in_parallel(3'499'211'612u, out.data(), size, std::uint64_t{32} << 20);
    EXPECT_TRUE(out == want);
}

TEST(mt19937_jump, the_characteristic_polynomial_has_the_state_degree) {
    const mt19937::polynomial& phi = mt19937::characteristic_polynomial();
    EXPECT_EQ(phi[0] & 1u, 1u);  // invertible twist: nonzero constant term
    // With 19,937 state bits the leading term is bit 33 of word 311; the next check requires the
    // bits above it to be zero.
    EXPECT_EQ((phi[mt19937::state_bits / 64] >> (mt19937::state_bits % 64)) & 1u, 1u);
    EXPECT_EQ(phi.back() >> (mt19937::state_bits % 64 + 1), 0u);
}

TEST(mt19937_jump, a_jumped_state_continues_the_stream_where_stepping_would) {
    // Small jumps with no reduction, ones around the state size, and long ones.
    constexpr std::uint64_t span = 3000;
    const std::vector<std::uint8_t> stream = oracle_bytes(2'469'894'112u, 5'000'011 + span);
    std::uint32_t window[mt19937::state_words], jumped[mt19937::state_words];
    mt19937::seed_window(2'469'894'112u, window);
    // 19,937 is the degree of the polynomial, so the lengths next to it show whether reduction
    // starts at the right power.
    for (std::uint64_t steps : {0ull, 1ull, 2ull, 397ull, 623ull, 624ull, 625ull, 19'936ull, 19'937ull, 19'938ull,
                                100'003ull, 5'000'011ull}) {
        SCOPED_TRACE(steps);
        mt19937::jump_state(window, mt19937::jump_polynomial(steps), jumped);
        std::vector<std::uint8_t> out(span);
        mt19937::fill_from_window(jumped, out.data(), span, best_generator_kernel());
        // After n steps the next byte is stream[n], so a jump of 624 must begin at byte 624.
        EXPECT_TRUE(std::equal(out.begin(), out.end(), stream.begin() + static_cast<std::ptrdiff_t>(steps)));
    }
}

TEST(fill_mt19937_bytes_in_parallel, matches_the_standard_engine_for_any_number_of_threads) {
    // Parts shorter than a cache line or the state, parts that are empty, and long ones.
    constexpr std::size_t guard = 64;
    constexpr std::uint8_t sentinel = 0x5A;
    // The calling thread's tail: none, shorter than the rest, all of it.
    for (int workers : {0, 1, 2, 6}) {
        worker_pool pool(workers);
        for (std::uint64_t size : {0ull, 1ull, 63ull, 200ull, 2497ull, 40'000ull, 1'000'003ull, 4'194'304ull})
        for (std::uint64_t tail : {std::uint64_t{0}, std::uint64_t{1000}, size}) {
            SCOPED_TRACE(testing::Message() << pool.parts() << " parts, size " << size << ", tail " << tail);
            // Sentinel bytes on both sides show a write outside the requested range.
            std::vector<std::uint8_t> out(size + 2 * guard, sentinel);
            fill_mt19937_bytes_in_parallel(77u, out.data() + guard, size, tail, best_generator_kernel(), pool);
            const std::vector<std::uint8_t> want = oracle_bytes(77u, size);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin() + guard));
            for (std::size_t i = 0; i < guard; ++i) {
                ASSERT_EQ(out[i], sentinel);
                ASSERT_EQ(out[guard + size + i], sentinel);
            }
            // Jumps kept from the first call serve another seed too.
            if (size == 40'000) {
                // A jump depends on the number of steps, not on the seed.
                fill_mt19937_bytes_in_parallel(78u, out.data() + guard, size, tail, best_generator_kernel(), pool);
                const std::vector<std::uint8_t> other = oracle_bytes(78u, size);
                ASSERT_TRUE(std::equal(other.begin(), other.end(), out.begin() + guard));
            }
        }
    }
}

TEST(best_generator_kernel, is_supported_and_the_widest) {
    // A reference and not a copy: the loop compares addresses, so best has to be an element of
    // generator_kernels. Entries after it count as wider, and none of them may run on this
    // machine.
    const generator_kernel& best = best_generator_kernel();
    EXPECT_TRUE(best.runs_here());
    for (const generator_kernel& k : generator_kernels)
        if (&k > &best) {
            EXPECT_FALSE(k.runs_here()) << k.name;
        }
}

}  // namespace
}  // namespace ostrivane
