/*
 * Checks the buffers that make_test_buffer fills from a seed engine and a seed distribution. A
 * default-constructed pair starts the same seed stream each time, so a test can draw the same
 * seeds from a second engine and recompute the bytes with oracle_bytes. Each call advances the
 * engine, so the order of the calls decides which seed a buffer gets. Further tests cover a failed
 * allocation, the data shapes and fills that worker threads may share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/data.hpp"
#include "method_table.hpp"

namespace ostrivane {
namespace {

TEST(make_test_buffer, first_buffer_of_a_run_starts_with_the_known_bytes) {
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, 8);
    const std::array<std::uint8_t, 8> golden{148, 106, 150, 25, 77, 201, 248, 170};
    ASSERT_EQ(buffer.size(), 8u);
    EXPECT_TRUE(std::equal(golden.begin(), golden.end(), buffer.data()));
}

TEST(make_test_buffer, each_buffer_takes_one_seed_and_matches_the_standard_engine) {
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    seed_engine_type seeds;  // the same stream, drawn by hand
    // Size 0 must still use up a seed. 623, 624 and 625 lie around the 624-word state of the
    // Mersenne Twister, where the generator has to refresh its state.
    for (std::uint64_t size : {0ull, 1ull, 17ull, 623ull, 624ull, 625ull, 5000ull, 1'000'003ull}) {
        SCOPED_TRACE(size);
        const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, size);
        const std::uint32_t seed = static_cast<std::uint32_t>(seeds());
        ASSERT_EQ(buffer.size(), size);
        EXPECT_TRUE(bytes_of(buffer.data(), size) == oracle_bytes(seed, size));
        // Engines compare equal only in the same state, so this holds after exactly one draw per
        // buffer.
        EXPECT_EQ(seed_engine, seeds);
    }
}

TEST(make_test_buffer, a_second_run_makes_the_same_data) {
    auto run = [] {
        seed_engine_type seed_engine;
        seed_distribution_type seed_distribution;
        std::string all;
        for (int i = 0; i < 3; ++i) {
            const test_buffer b = make_test_buffer(seed_engine, seed_distribution, 3000);
            all.append(reinterpret_cast<const char*>(b.data()), b.size());
        }
        return all;
    };
    EXPECT_EQ(run(), run());
}

TEST(make_test_buffer, an_impossible_size_is_an_allocation_error_naming_it) {
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    const std::uint64_t huge = std::uint64_t{1} << 62;
    try {
        (void)make_test_buffer(seed_engine, seed_distribution, huge);
        // Reached only when nothing was thrown; an exception of another type leaves the test body
        // and fails it there.
        FAIL() << "no error";
    } catch (const allocation_error& e) {
        EXPECT_EQ(e.bytes(), huge);
    }
}

TEST(make_test_buffer, shapes_derive_from_the_same_generator_bytes) {
    const std::uint64_t size = 100'000;
    auto make = [&](data_shape shape) {
        seed_engine_type seed_engine;
        seed_distribution_type seed_distribution;
        return make_test_buffer(seed_engine, seed_distribution, size, generator_source{shape});
    };
    const test_buffer uniform = make(data_shape::uniform);
    EXPECT_TRUE(bytes_of(uniform.data(), size) == oracle_bytes(static_cast<std::uint32_t>(seed_engine_type{}()), size));

    const test_buffer skewed = make(data_shape::skewed);
    byte_histogram h{};
    for (std::uint64_t i = 0; i < size; ++i) {
        ASSERT_EQ(skewed.data()[i], skewed_byte(uniform.data()[i]));
        ++h[skewed.data()[i]];
    }
    // With 100,000 bytes the zero count must lie within 2,000 of 50,000.
    EXPECT_NEAR(h[0], size / 2, size / 50);  // the most common value: about half
    EXPECT_GT(h[1], h[2]);
    EXPECT_GT(h[255], h[254]);  // -1 before -2
    EXPECT_GT(h[25], 0);
    EXPECT_GT(h[256 - 25], 0);
    // Values run from -25 to 25, with -n stored as 256 - n. Counts are not negative, so a zero sum
    // means that 26, -26 (230) and 128 never occur.
    EXPECT_EQ(h[26] + h[256 - 26] + h[128], 0);

    const test_buffer constant = make(data_shape::constant);
    EXPECT_TRUE(std::all_of(constant.data(), constant.end(), [&](std::uint8_t b) { return b == uniform.data()[0]; }));
}

TEST(test_buffer, large_buffers_are_the_same_bytes_whichever_threads_fill_them) {
    // The first of each size is fresh memory, filled on the calling thread; the
    // rest reuse it and may be filled by the workers.
    release_test_memory();
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    seed_engine_type seeds;
    const std::uint64_t large = parallel_fill_threshold();
    // Each buffer is destroyed at the end of its pass, before the next request, which lets the
    // next size reuse its memory.
    for (std::uint64_t size : {large + 13, large + 13, large}) {
        const test_buffer buffer =
            make_test_buffer(seed_engine, seed_distribution, size, generator_source{}, fill_threads::workers_for_large);
        const std::vector<std::uint8_t> want = oracle_bytes(static_cast<std::uint32_t>(seeds()), size);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.data())) << size;
    }
    release_test_memory();
}

}  // namespace
}  // namespace ostrivane
