#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>
#include <vector>

#include "counters/counters.hpp"
#include "data/make_test_buffer.hpp"
#include "measure/series.hpp"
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

// A count that takes `ticks` of the scripted clock, overwriting the histogram
// or adding to it, and wrong on call `wrong_call` (counted from 0) if any.
template <int ticks, bool overwriting = false>
struct ticking_method {
    static constexpr bool overwrites = overwriting;
    static inline int calls = 0;
    static inline int wrong_call = -1;
    static constexpr std::string_view label() noexcept { return "ticking"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        if constexpr (overwriting) h = {};
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
        if (calls++ == wrong_call) ++h[7];
        scripted_clock::ticks += ticks;
    }
};

TEST(counts_per_round, a_round_shorter_than_the_least_becomes_a_batch_that_is_not) {
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, 64);
    const auto chosen = [&]<counting_method M>(std::int64_t first_ticks) {
        return counts_per_round<M, scripted_clock>(buffer, first_ticks);
    };
    // One count as long as the least round, or longer: one count, no batch timed.
    ticking_method<5000>::calls = 0;
    EXPECT_EQ(chosen.operator()<ticking_method<5000>>(5000), 1);
    EXPECT_EQ(chosen.operator()<ticking_method<5000>>(least_round_ticks), 1);
    EXPECT_EQ(ticking_method<5000>::calls, 0);
    // 10 ticks a count: batches of 10 (100 ticks), then 24 (240 ticks, a fifth over 200).
    EXPECT_EQ(chosen.operator()<ticking_method<10>>(10), 24);
    EXPECT_GE(24 * 10, least_round_ticks);
    // A count that reads no tick grows tenfold at a step, up to the largest batch.
    EXPECT_EQ(chosen.operator()<ticking_method<0>>(0), most_counts_per_round);
    // An overwriting method keeps a histogram per count: fewer of them.
    EXPECT_EQ((chosen.operator()<ticking_method<0, true>>(0)), most_histograms_per_batch);
    // The sum of the batch must fit the histogram's counters.
    EXPECT_EQ(most_counts_for<ticking_method<0>>(std::uint64_t{1} << 30), 1);
    EXPECT_EQ(most_counts_for<ticking_method<0>>(std::uint64_t{1} << 20), 2047);
}

TEST(timed_count, a_batch_gives_seconds_per_count_and_checks_every_count) {
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, 1000);
    using adding = ticking_method<10>;
    using overwriting = ticking_method<10, true>;
    adding::calls = 0;
    adding::wrong_call = -1;
    double slot = 0;
    EXPECT_TRUE((timed_count<adding, scripted_clock>(slot, buffer, nullptr, nullptr, nullptr, 24)));
    EXPECT_EQ(adding::calls, 24);
    EXPECT_DOUBLE_EQ(slot, 10 / ticks_per_second);
    // One wrong count among 24 fails the round, whether the counts are summed
    // or each overwrites its own histogram, first, in the middle or last.
    for (const int wrong : {0, 11, 23}) {
        adding::calls = 0, adding::wrong_call = wrong;
        overwriting::calls = 0, overwriting::wrong_call = wrong;
        EXPECT_FALSE((timed_count<adding, scripted_clock>(slot, buffer, nullptr, nullptr, nullptr, 24))) << wrong;
        EXPECT_FALSE((timed_count<overwriting, scripted_clock>(slot, buffer, nullptr, nullptr, nullptr, 24))) << wrong;
    }
    overwriting::wrong_call = -1;
    EXPECT_TRUE((timed_count<overwriting, scripted_clock>(slot, buffer, nullptr, nullptr, nullptr, 24)));
    // Real methods on the calling thread and on every thread.
    EXPECT_TRUE(timed_count<fast_counter>(slot, buffer, nullptr, nullptr, nullptr, 100));
    EXPECT_TRUE(timed_count<parallel_counter<sse3_counter>>(slot, buffer, nullptr, nullptr, nullptr, 8));
}

TEST(run_rounds, a_short_count_is_timed_in_batches_chosen_once_from_the_same_seeds) {
    using short_count = ticking_method<10>;
    short_count::wrong_call = -1;
    seed_engine_type seed_engine, expected_engine;
    seed_distribution_type seed_distribution;
    std::vector<round_result> seen;
    (void)run_rounds<short_count, scripted_clock>(seed_engine, seed_distribution, 64, generator_source{},
                                                  [&](const round_result& r) { seen.push_back(r); });
    ASSERT_EQ(seen.size(), std::size_t{rounds});
    for (const round_result& r : seen) {
        EXPECT_EQ(r.iterations, 24);
        EXPECT_DOUBLE_EQ(r.seconds, 10 / ticks_per_second);
        EXPECT_TRUE(r.verified);
    }
    // The batches count the buffers a series of one count a round would: 13 seeds.
    expected_engine.discard(buffers_per_series);
    EXPECT_EQ(seed_engine, expected_engine);
}

}  // namespace
}  // namespace ostrivane
