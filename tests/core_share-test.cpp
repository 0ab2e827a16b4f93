// The probes around each row: the core clock, the share of the core and the
// rule that marks a row, the cycle counters' refusal, and the order of
// interleaved rounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string>
#include <vector>

#include "counters/method_list.hpp"
#include "counters/reference_counter.hpp"
#include "measure/measure.hpp"
#include "instruments/core_probe.hpp"
#include "instruments/cycle_counters.hpp"

namespace ostrivane {
namespace {

TEST(core_probe, the_clock_agrees_with_itself_and_is_a_clock) {
    if constexpr (!core_probe_available) GTEST_SKIP() << "no probe on this architecture";
    const double first = measure_clock_ghz(), second = measure_clock_ghz();
    EXPECT_GT(first, 0.2);
    EXPECT_LT(first, 10.0);
    EXPECT_NEAR(second / first, 1.0, 0.1);
    const core_reading r = probe_core();
    EXPECT_GT(r.clock_ghz, 0.2);
    EXPECT_GT(r.vector_per_cycle, 0.0);
    EXPECT_GT(r.scalar_per_cycle, 0.0);
}

TEST(core_probe, an_override_gives_its_reading_on_every_thread_until_it_ends) {
    const core_reading fixed{.clock_ghz = 2.5, .vector_per_cycle = 3, .scalar_per_cycle = 4};
    {
        const core_probe_override steady(fixed);
        EXPECT_EQ(measure_clock_ghz(), 2.5);
        for (const core_reading& r : probe_counting_cores(true)) EXPECT_EQ(r.vector_per_cycle, 3.0);
    }
    if (core_probe_available) {
        EXPECT_NE(probe_core().vector_per_cycle, 3.0);
    }
}

TEST(core_share, a_row_is_marked_when_either_figure_fell_more_than_a_fifth_below_the_best) {
    const core_share best{4.0, 5.0};
    const struct {
        core_share lowest;
        bool shared;
    } cases[] = {
        {{4.0, 5.0}, false},   // the best itself
        {{3.2, 4.0}, false},   // exactly a fifth below: not more
        {{3.19, 5.0}, true},   // the vector units shared
        {{4.0, 3.9}, true},    // the integer units shared
        {{2.4, 3.0}, true},
        {{4.5, 6.0}, false},   // above the best (a probe seen later)
    };
    core_share_record record{best};
    for (const auto& c : cases)
        EXPECT_EQ(record.shared(c.lowest), c.shared) << c.lowest.vector << " " << c.lowest.scalar;
    // Nothing is marked before anything was seen.
    EXPECT_FALSE(core_share_record{}.shared({0.1, 0.1}));
}

TEST(core_share, the_record_keeps_each_best_and_a_row_its_least_over_every_thread) {
    core_share_record record;
    record.see({.clock_ghz = 3.0, .vector_per_cycle = 3.5, .scalar_per_cycle = 4.0});
    record.see({.clock_ghz = 3.0, .vector_per_cycle = 2.0, .scalar_per_cycle = 5.5});
    EXPECT_EQ(record.best, (core_share{3.5, 5.5}));

    // Before: the calling thread and one worker; after: the same two.
    const row_probes p = probes_around({{3.0, 3.8, 5.0}, {3.1, 2.6, 5.1}}, {{3.2, 3.9, 4.2}, {3.1, 3.7, 5.0}});
    EXPECT_DOUBLE_EQ(p.clock_ghz, 3.1);  // the calling thread's, before and after
    EXPECT_EQ(p.lowest(), (core_share{2.6, 4.2}));
    // A reading without a clock (no probe here) is no figure at all.
    EXPECT_EQ(probes_around({{0, 0, 0}}, {{3.0, 3.0, 4.0}}).lowest(), (core_share{3.0, 4.0}));
}

long refuse(void*, int, int, int, unsigned long) {
    errno = ENOENT;  // as a guest without a PMU says
    return -1;
}

TEST(cycle_counters, where_the_kernel_refuses_them_the_cycles_are_estimated_from_the_clock) {
    const perf_open_override refused(refuse);
    const int self = 0;
    EXPECT_FALSE(cycle_counters::open(std::span<const int>(&self, 1)).has_value());

    seed_engine_type engine;
    seed_distribution_type distribution;
    constexpr std::uint64_t size = 1 << 16;
    const result_row row = run_series<reference_counter>(engine, distribution, size);
    ASSERT_EQ(row.rounds.size(), static_cast<std::size_t>(rounds));
    for (const round_result& r : row.rounds) {
        EXPECT_EQ(r.instructions_per_byte, 0.0);
        if (!core_probe_available) {
            EXPECT_EQ(r.cycles_per_byte, 0.0);
            continue;
        }
        ASSERT_GT(r.clock_ghz, 0.0);
        EXPECT_DOUBLE_EQ(r.cycles_per_byte, r.seconds * r.clock_ghz * 1e9 / size);
    }
    ASSERT_TRUE(row.statistics.has_value());
    run_context context;
    describe_probes(context, {row});
    EXPECT_FALSE(context.cycles_counted);
    EXPECT_EQ(context.clock_ghz > 0, core_probe_available);
}

TEST(shuffled_rounds, each_round_is_a_permutation_and_a_seed_gives_one_order) {
    interleave_engine a(7), b(7), c(8);
    const auto orders = shuffled_rounds(5, rounds, a);
    ASSERT_EQ(orders.size(), static_cast<std::size_t>(rounds));
    for (std::vector<int> order : orders) {
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    }
    EXPECT_EQ(shuffled_rounds(5, rounds, b), orders);
    EXPECT_NE(shuffled_rounds(5, rounds, c), orders);
    // The orders really are shuffled: not every round in run order.
    EXPECT_TRUE(std::any_of(orders.begin(), orders.end(), [](const std::vector<int>& o) {
        return !std::is_sorted(o.begin(), o.end());
    }));
    EXPECT_EQ(shuffled_rounds(1, 2, a), (std::vector<std::vector<int>>{{0}, {0}}));
}

// Which method counted which buffer, in the order counted.
struct count_log {
    static inline std::vector<std::pair<char, std::uint64_t>> calls;
};
template <char Name>
struct logging_method {
    static constexpr char name[2] = {Name, 0};
    static constexpr std::string_view label() noexcept { return name; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        std::uint64_t sum = 0;
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p], sum = sum * 31 + *p;
        count_log::calls.emplace_back(Name, sum);
    }
};
struct three_methods {
    template <class F>
    void for_each(F&& f) const {
        for_each_method(method_list<logging_method<'a'>, logging_method<'b'>, logging_method<'c'>>{}, f);
    }
};

std::vector<result_row> run_three(std::optional<std::uint32_t> seed) {
    count_log::calls.clear();
    std::vector<result_row> rows;
    run_listener nobody;
    run_info info;
    info.interleave_seed = seed;
    const generator_source source;
    EXPECT_TRUE(run_all(three_methods{}, size_plan(std::vector<std::uint64_t>{4096, 1024}), source_ref(source), info, rows, nobody));
    return rows;
}

TEST(run_all, interleaved_rounds_run_every_method_over_its_own_buffers_in_shuffled_rounds) {
    run_three(std::nullopt);
    const auto in_run_order = count_log::calls;
    const std::vector<result_row> rows = run_three(42);
    const auto interleaved = count_log::calls;
    run_three(42);
    EXPECT_EQ(count_log::calls, interleaved);  // the same seed, the same order

    // Every row whole, in run order, with its twelve rounds.
    ASSERT_EQ(rows.size(), 6u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, std::string(1, "abc"[i % 3]));
        EXPECT_EQ(rows[i].size, i < 3 ? 4096u : 1024u);
        ASSERT_TRUE(rows[i].statistics.has_value());
        EXPECT_EQ(rows[i].rounds.size(), static_cast<std::size_t>(rounds));
    }
    const std::size_t per_size = 3 * buffers_per_series;
    ASSERT_EQ(interleaved.size(), 2 * per_size);
    bool any_shuffled = false;
    for (std::size_t size = 0; size < 2; ++size) {
        const auto begin = interleaved.begin() + static_cast<std::ptrdiff_t>(size * per_size);
        // The warm-ups first, in run order; then each round a permutation.
        EXPECT_EQ(std::string({begin[0].first, begin[1].first, begin[2].first}), "abc");
        for (int r = 0; r < rounds; ++r) {
            std::string order;
            for (int m = 0; m < 3; ++m) order += begin[3 + 3 * r + m].first;
            any_shuffled = any_shuffled || order != "abc";
            std::sort(order.begin(), order.end());
            EXPECT_EQ(order, "abc") << "round " << r;
        }
    }
    EXPECT_TRUE(any_shuffled);
    // Each method counted the very buffers of the default order, in the same order.
    for (const char m : {'a', 'b', 'c'}) {
        std::vector<std::uint64_t> one, other;
        for (const auto& [name, sum] : in_run_order)
            if (name == m) one.push_back(sum);
        for (const auto& [name, sum] : interleaved)
            if (name == m) other.push_back(sum);
        EXPECT_EQ(one, other) << m;
    }
}

}  // namespace
}  // namespace ostrivane
