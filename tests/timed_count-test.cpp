/*
 * Tests what timed_count gives back: a bool for whether the method's histogram passed the check,
 * and the elapsed seconds added to the caller's slot. Each test builds its own buffer from a new
 * seed engine and passes it in with a slot. The test with exact seconds takes its time from a
 * scripted clock, whose static state must be set before the call.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>

#include "counters/counters.hpp"
#include "data/make_test_buffer.hpp"
#include "measure/timed_count.hpp"
#include "parallel/parallel.hpp"
#include "scripted_method.hpp"

namespace ostrivane {
namespace {

// Always right, but counts into a histogram that held something else: only a
// method whose checks are skipped could pass with it.
struct always_wrong {
    static constexpr std::string_view label() noexcept { return "wrong"; }
    // No byte occurs a negative number of times, so this result is wrong for every buffer.
    void count(const std::uint8_t*, const std::uint8_t*, byte_histogram& h) const { h[1] = -1; }
};

TEST(timed_count, checks_every_method_but_the_reference) {
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, 4096);
    double slot = 0.0;
    EXPECT_TRUE(timed_count<reference_counter>(slot, buffer));
    EXPECT_TRUE(timed_count<sequential_counter>(slot, buffer));
    EXPECT_FALSE(timed_count<always_wrong>(slot, buffer));
    EXPECT_GE(slot, 0.0);
}

TEST(timed_count, adds_the_elapsed_seconds_to_the_slot) {
    scripted_method::calls = 1;  // a 7-second right round
    scripted_clock::ticks = 0;
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, 100);
    // Starting above zero tells adding from overwriting: 0.5 + 7 gives 7.5, while an assignment
    // would leave 7.
    double slot = 0.5;
    // The extra parentheses keep the macro from splitting its argument at the template's comma.
    EXPECT_TRUE((timed_count<scripted_method, scripted_clock>(slot, buffer)));
    EXPECT_DOUBLE_EQ(slot, 7.5);
}

TEST(timed_count, the_read_yardstick_is_timed_but_never_checked) {
    static_assert(!result_is_checked<read_counter> && !result_is_checked<parallel_counter<read_counter>>);
    static_assert(result_is_checked<fast_counter> && result_is_checked<parallel_counter<fast_counter>>);
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, 1 << 12);
    double slot = 0.0;
    EXPECT_TRUE(timed_count<read_counter>(slot, buffer));
    EXPECT_TRUE(timed_count<parallel_counter<read_counter>>(slot, buffer));
    // The sum is kept as one increment per thread, so merging never overflows.
    byte_histogram h{};
    parallel_counter<read_counter>{}.count(buffer.data(), buffer.end(), h);
    std::int64_t total = 0;
    // Summed over all bins, since the test does not rely on which bin a thread increments; with
    // four threads the total may be 1 to 4.
    for (std::size_t b = 0; b < bin_count; ++b) total += h[b];
    EXPECT_GE(total, 1);
    EXPECT_LE(total, omp_get_max_threads());
}

}  // namespace
}  // namespace ostrivane
