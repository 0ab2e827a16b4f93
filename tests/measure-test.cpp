/*
 * Checks the timing code from single measurements up to the text a whole series prints.
 * scripted_method and scripted_clock stand in for a real counter and clock: each count call
 * advances the clock by a scripted number of seconds and may spoil its result, so times and
 * failures are known in advance. Both keep their state in static members, which outlive a test and
 * must be set before each use. Tests of make_test_buffer and skewed_byte are here too, with
 * generated bytes compared with oracle_bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "counters/counters.hpp"
#include "measure/measure.hpp"
#include "method_table.hpp"

namespace ostrivane {
namespace {

TEST(trimmed_mean, drops_fastest_and_slowest_of_twelve) {
    // Scrambled 1..12 s: the middle ten average to 6.5.
    const round_times times{7, 3, 12, 1, 9, 5, 11, 2, 8, 10, 4, 6};
    EXPECT_DOUBLE_EQ(trimmed_mean(times), 6.5);
}

TEST(write_summary, writes_mean_or_the_ten_middle_times) {
    const round_times times{7, 3, 12, 1, 9, 5, 11, 2, 8, 10, 4, 6};
    std::ostringstream mean;
    write_summary(mean, times, false);
    EXPECT_EQ(mean.str(), "6.5");
    std::ostringstream listing;
    write_summary(listing, times, true);
    // The listing is in ascending order, not round order, and leaves out the extremes 1 and 12.
    EXPECT_EQ(listing.str(), "\n2, 3, 4, 5, 6, 7, 8, 9, 10, 11\n");
}

// A clock under the test's control: each read returns the scripted tick count.
struct scripted_clock {
    static inline std::int64_t ticks = 0;
    static std::int64_t now() noexcept { return ticks; }
};

// A method whose count takes a scripted time and is wrong on scripted calls.
// Call 0 is the warm-up: a huge time and a wrong result, neither of which may
// reach the report.
struct scripted_method {
    static inline int calls = 0;
    // Indexed by call: entry 0 is the warm-up, and entry n + 1 is the time of round n.
    static inline std::array<int, 13> seconds{1000, 7, 3, 12, 1, 9, 5, 11, 2, 8, 10, 4, 6};
    // The three entries not listed are false, so calls 3 and 9 are the wrong timed ones, which are
    // rounds 2 and 8.
    static inline std::array<bool, 13> wrong{true, false, false, true, false, false, false, false, false, true};

    static constexpr const char* label() { return "scripted"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
        if (wrong[calls]) ++h[0];
        // A second is 10,000,000 ticks, so the 7 of call 1 moves the clock by 70,000,000.
        scripted_clock::ticks += static_cast<std::int64_t>(seconds[calls]) * 10'000'000;
        // After 13 calls the index is past both arrays, so calls has to be reset before another
        // series.
        ++calls;
    }
};

std::string scripted_series(bool full_listing) {
    scripted_method::calls = 0;
    scripted_clock::ticks = 0;
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    std::ostringstream out;
    run_series<scripted_method, scripted_clock>(seed_engine, seed_distribution, 64, full_listing, out);
    EXPECT_EQ(scripted_method::calls, 13);
    return out.str();
}

TEST(run_series, marks_each_failed_round_and_hides_the_warm_up) {
    // The wrong rounds took 12 and 8 seconds. Their times still enter the summary: 12 goes as the
    // slowest, while 8 stays among the middle ten, whose sum of 65 gives 6.5. A warm-up let
    // through would add a third marker.
    EXPECT_EQ(scripted_series(false), "failed failed 6.5");
    EXPECT_EQ(scripted_series(true), "failed failed \n2, 3, 4, 5, 6, 7, 8, 9, 10, 11\n");
}

TEST(run_series, draws_thirteen_seeds) {
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    std::ostringstream out;
    run_series<sse3_counter>(seed_engine, seed_distribution, 1000, false, out);
    seed_engine_type expected;
    // One seed for each buffer: the warm-up and the twelve timed rounds.
    expected.discard(13);
    EXPECT_EQ(seed_engine, expected);
    EXPECT_EQ(out.str().find(failed_marker), std::string::npos);
}

// Always right, but counts into a histogram that held something else: only a
// method whose checks are skipped could pass with it.
struct always_wrong {
    static constexpr const char* label() { return "wrong"; }
    // Occurrences cannot be negative, so -1 cannot match a right count whatever the buffer holds.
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
    double slot = 0.5;
    // The inner parentheses keep the macro from splitting its argument at the comma between the
    // template arguments.
    EXPECT_TRUE((timed_count<scripted_method, scripted_clock>(slot, buffer)));
    // 0.5 was there before and 7 is added; an overwritten slot would read 7.
    EXPECT_DOUBLE_EQ(slot, 7.5);
}

TEST(make_test_buffer, first_buffer_of_a_run_starts_with_the_known_bytes) {
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, 8);
    // Written out as literals, so that a change made to both the generator and oracle_bytes would
    // still be noticed.
    const std::array<std::uint8_t, 8> golden{148, 106, 150, 25, 77, 201, 248, 170};
    ASSERT_EQ(buffer.size(), 8u);
    EXPECT_TRUE(std::equal(golden.begin(), golden.end(), buffer.data()));
}

TEST(make_test_buffer, each_buffer_takes_one_seed_and_matches_the_standard_engine) {
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    seed_engine_type seeds;  // the same stream, drawn by hand
    for (std::uint64_t size : {0ull, 1ull, 17ull, 623ull, 624ull, 625ull, 5000ull, 1'000'003ull}) {
        SCOPED_TRACE(size);
        const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, size);
        // The seed is drawn without the distribution, so a match also requires that the
        // distribution hands on the engine's output unchanged.
        const std::uint32_t seed = static_cast<std::uint32_t>(seeds());
        ASSERT_EQ(buffer.size(), size);
        EXPECT_TRUE(bytes_of(buffer.data(), size) == oracle_bytes(seed, size));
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
        FAIL() << "no error";
    } catch (const allocation_error& e) {
        EXPECT_EQ(e.bytes(), huge);
    }
}

TEST(make_test_buffer, shapes_derive_from_the_same_generator_bytes) {
    const std::uint64_t size = 100'000;
    // A fresh engine for each shape gives them the same seed, which is what makes a byte-by-byte
    // comparison possible.
    auto make = [size](data_shape shape) {
        seed_engine_type seed_engine;
        seed_distribution_type seed_distribution;
        return make_test_buffer(seed_engine, seed_distribution, size, shape);
    };
    const test_buffer uniform = make(data_shape::uniform);
    EXPECT_TRUE(bytes_of(uniform.data(), size) == oracle_bytes(static_cast<std::uint32_t>(seed_engine_type{}()), size));

    const test_buffer skewed = make(data_shape::skewed);
    byte_histogram h{};
    for (std::uint64_t i = 0; i < size; ++i) {
        ASSERT_EQ(skewed.data()[i], skewed_byte(uniform.data()[i]));
        ++h[skewed.data()[i]];
    }
    EXPECT_NEAR(h[0], size / 2, size / 50);  // the most common value: about half
    EXPECT_GT(h[1], h[2]);
    EXPECT_GT(h[255], h[254]);  // -1 before -2
    EXPECT_GT(h[25], 0);
    EXPECT_GT(h[256 - 25], 0);
    EXPECT_EQ(h[26] + h[256 - 26] + h[128], 0);

    const test_buffer constant = make(data_shape::constant);
    EXPECT_TRUE(std::all_of(constant.data(), constant.end(), [&](std::uint8_t b) { return b == uniform.data()[0]; }));
}

TEST(skewed_byte, uses_each_uniform_value_once_in_a_table_of_51_values) {
    std::array<int, 256> hits{};
    for (int u = 0; u < 256; ++u) ++hits[skewed_byte(static_cast<std::uint8_t>(u))];
    // Half of the 256 inputs map to 0, which is why the shape test expects about 50,000 zeros in
    // 100,000 bytes. The other 128 inputs share the remaining 50 values.
    EXPECT_EQ(hits[0], 128);
    EXPECT_EQ(std::count_if(hits.begin(), hits.end(), [](int n) { return n > 0; }), 51);
}

TEST(run_rounds, reports_every_timed_round_in_order_and_never_the_warm_up) {
    scripted_method::calls = 0;
    scripted_clock::ticks = 0;
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    std::vector<std::string> seen;
    const round_times times = run_rounds<scripted_method, scripted_clock>(
        seed_engine, seed_distribution, 64, data_shape::uniform, [&](int round, double seconds, bool ok) {
            seen.push_back(std::to_string(round) + ":" + std::to_string(static_cast<int>(seconds)) + (ok ? "" : "!"));
        });
    // Round numbers start at 0 after the warm-up, so "2:12!" is call 3: 12 seconds and a wrong
    // result.
    const std::vector<std::string> want{"0:7", "1:3", "2:12!", "3:1", "4:9", "5:5", "6:11", "7:2", "8:8!",
                                        "9:10", "10:4", "11:6"};
    EXPECT_EQ(seen, want);
    // The returned times keep round order and include the time of a failed round.
    EXPECT_EQ(times[2], 12.0);
}

}  // namespace
}  // namespace ostrivane
