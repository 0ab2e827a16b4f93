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
#include "scripted_method.hpp"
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

TEST(core_probe, a_try_counts_only_between_clocks_that_agree_and_within_the_core_width) {
    // 96,000 vector operations, as a probe's try issues them.
    constexpr double ops = 96000;
    const struct {
        const char* what;
        double ns, before, after, width;
        double share;  // 0: discarded
    } cases[] = {
        // Zen 3 at 3.2 GHz, four vpaddd a cycle: 7.5 us.
        {"whole Zen 3 core", 7500, 3.2, 3.2, 4, 4.0},
        {"clocks within 2%", 7500, 3.2, 3.2 * 1.019, 4, ops / (7500 * 3.2 * 2.019 / 2)},
        // The first read after a sleep, 20% low: the core at 3.24 GHz ran
        // the try, which alone would read 5.0 a cycle.
        {"clock still rising", 7407, 2.59, 3.24, 4, 0},
        {"clock falling", 7407, 3.24, 3.1, 4, 0},
        // Both reads low, the try at speed: a share no Zen 3 core has.
        {"above a Zen 3 core's four pipes", 7407, 2.59, 2.6, 4, 0},
        // Zen 5 at 4.4 GHz: 4.7 scalar adds of six ALUs a cycle.
        {"Zen 5 scalar adds", ops / (4.7 * 4.4), 4.4, 4.4, 6, 4.7},
        {"no clock", 7500, 0, 3.2, 4, 0},
        {"no time", 0, 3.2, 3.2, 4, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(try_share(ops, c.ns, c.before, c.after, c.width), c.share, 1e-9) << c.what;
}

TEST(core_probe, the_widths_come_from_the_kind_of_core) {
    const struct {
        cpu_identity id;
        const char* set;
        core_widths widths;
    } cases[] = {
        {{cpu_vendor::amd, 25}, "avx2", {4, 4}},    // Zen 3
        {{cpu_vendor::amd, 25}, "avx512", {2, 4}},  // Zen 4: a 512-bit operation in two halves
        {{cpu_vendor::amd, 26}, "avx512", {4, 6}},  // Zen 5
        {{cpu_vendor::intel, 6}, "avx512", {4, 8}},
        {{}, "neon", {4, 8}},
    };
    for (const auto& c : cases) EXPECT_EQ(core_widths_of(c.id, c.set), c.widths) << c.id.family << ' ' << c.set;
    if constexpr (!core_probe_available) return;
    // No reading of this machine's above its own widths.
    const core_widths here = core_widths_of(cpu_identity_here(), core_probe_set());
    for (int i = 0; i < 5; ++i) {
        const core_reading r = probe_core();
        EXPECT_LE(r.vector_per_cycle, here.vector);
        EXPECT_LE(r.scalar_per_cycle, here.scalar);
    }
}

core_reading reading(double vector, double scalar, double clock = 3.2) {
    return {.clock_ghz = clock, .vector_per_cycle = vector, .scalar_per_cycle = scalar};
}

// `n` cores alike, as a team probes them.
std::vector<core_reading> cores(int n, core_reading r) { return std::vector<core_reading>(static_cast<std::size_t>(n), r); }

std::vector<core_reading> operator+(std::vector<core_reading> a, const std::vector<core_reading>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(core_share, the_reference_is_what_most_whole_cores_give_and_no_single_reading) {
    const struct {
        const char* what;
        std::vector<core_reading> readings;
        core_share reference;
    } cases[] = {
        {"nothing probed", {}, {}},
        {"one reading", {reading(4.0, 3.8)}, {4.0, 3.8}},
        {"the lower of two", {reading(4.0, 3.8), reading(3.9, 3.9)}, {3.9, 3.8}},
        {"the middle of three", {reading(3.9, 3.7), reading(4.0, 3.8), reading(3.1, 3.2)}, {3.9, 3.7}},
        // Zen 3: fifteen cores probed three times, one reading of a clock
        // read low (2.59 GHz with 4.99 operations a cycle) among them.
        {"Zen 3 with an inflated reading", cores(44, reading(3.99, 3.77)) + cores(1, reading(4.99, 4.8, 2.59)),
         {3.99, 3.77}},
        // Zen 5: a quarter of the cores shared by a neighbour; then, under
        // load, all but a few.
        {"Zen 5 with a quarter shared", cores(11, reading(3.97, 5.05, 4.4)) + cores(4, reading(2.05, 2.4, 4.4)),
         {3.97, 5.05}},
        {"Zen 5 with most shared", cores(6, reading(3.97, 5.05, 4.4)) + cores(39, reading(2.05, 4.9, 4.4)),
         {3.97, 5.05}},
        {"Zen 5 with all but a tenth shared", cores(4, reading(3.97, 5.05, 4.4)) + cores(41, reading(2.05, 4.9, 4.4)),
         {2.05, 4.9}},
        {"a probe without the figure", {reading(0, 3.8), reading(4.0, 0)}, {4.0, 3.8}},
    };
    for (const auto& c : cases) EXPECT_EQ(reference_share(c.readings), c.reference) << c.what;
}

TEST(core_share, a_row_is_marked_only_where_its_share_fell_below_the_reference) {
    const core_share zen3{4.0, 3.77}, zen5{3.97, 4.74};
    const struct {
        const char* what;
        core_share reference;
        std::vector<core_reading> before, after;
        bool shared;
    } cases[] = {
        {"Zen 3 at its width", zen3, {reading(4.0, 3.77)}, {reading(3.98, 3.76)}, false},
        // Against a best of 4.8 scalar adds this row was marked.
        {"Zen 3 a little below", zen3, {reading(3.8, 3.5)}, {reading(3.7, 3.4)}, false},
        {"Zen 3 clock read low at one end", zen3, {reading(4.99, 4.8, 2.59)}, {reading(3.99, 3.77)}, false},
        {"Zen 3 vCPU shared throughout", zen3, {reading(2.4, 2.3)}, {reading(3.1, 3.0)}, true},
        {"exactly a fifth below", {4.0, 5.0}, {reading(3.2, 4.0)}, {reading(3.2, 4.0)}, false},
        {"the integer units alone shared", zen5, {reading(3.9, 3.7)}, {reading(3.9, 3.6)}, true},
        {"Zen 5 a single-thread row", zen5, {reading(3.39, 4.6, 4.4)}, {reading(3.5, 4.59, 4.4)}, false},
        {"Zen 5 shared at one end only", zen5, {reading(2.05, 2.4, 4.4)}, {reading(3.9, 4.7, 4.4)}, false},
        {"Zen 5 one thread of a team shared throughout", zen5, cores(14, reading(3.9, 4.7)) + cores(1, reading(2.05, 2.4)),
         cores(14, reading(3.9, 4.7)) + cores(1, reading(2.1, 2.5)), true},
        {"no probe at all", zen5, {reading(0, 0, 0)}, {reading(0, 0, 0)}, false},
        {"no reference", {}, {reading(0.5, 0.5)}, {reading(0.5, 0.5)}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(counted_on_shared_core(c.reference, row_share(c.before, c.after)), c.shared) << c.what;
    // The row's share is each thread's better end, then the least thread.
    EXPECT_EQ(row_share({reading(3.8, 5.0), reading(2.6, 5.1)}, {reading(3.9, 4.2), reading(3.7, 5.0)}),
              (core_share{3.7, 5.0}));
    const row_probes p{{reading(3.8, 5.0, 3.0)}, {reading(3.9, 4.2, 3.2)}};
    EXPECT_DOUBLE_EQ(p.clock_ghz(), 3.1);  // the calling thread's, before and after
    EXPECT_DOUBLE_EQ((row_probes{{reading(0, 0, 0)}, {reading(3.0, 3.0, 3.0)}}.clock_ghz()), 3.0);
}

// The team's reference: each reference probe's slowest thread, their
// median; the whole core's from every reading at once, as before.
TEST(core_share, a_team_is_judged_against_its_slowest_thread_with_all_probing) {
    const core_reading whole = reading(3.96, 5.06, 4.5), paired = reading(2.85, 3.64, 4.5);
    const auto team = [&](int pairs) { return cores(15 - 2 * pairs, whole) + cores(2 * pairs, paired); };
    const struct {
        const char* what;
        std::vector<std::vector<core_reading>> probes;
        share_reference reference;
    } cases[] = {
        {"nothing probed", {}, {}},
        {"every core whole", {team(0), team(0), team(0)}, {{3.96, 5.06}, {3.96, 5.06}}},
        // Zen 5, 15 vCPUs: the host put two of them on one physical core.
        {"a pair on one core throughout", {team(1), team(1), team(1)}, {{3.96, 5.06}, {2.85, 3.64}}},
        {"a pair in one probe alone", {team(0), team(1), team(0)}, {{3.96, 5.06}, {3.96, 5.06}}},
        {"a neighbour for a moment", {team(1), cores(12, whole) + cores(2, paired) + cores(1, reading(1.2, 1.5)), team(1)},
         {{3.96, 5.06}, {2.85, 3.64}}},
        {"two probes", {team(0), team(1)}, {{3.96, 5.06}, {(3.96 + 2.85) / 2, (5.06 + 3.64) / 2}}},
    };
    for (const auto& c : cases) {
        const share_reference r = reference_shares(c.probes);
        EXPECT_EQ(r.whole, c.reference.whole) << c.what;
        EXPECT_DOUBLE_EQ(r.team.vector, c.reference.team.vector) << c.what;
        EXPECT_DOUBLE_EQ(r.team.scalar, c.reference.team.scalar) << c.what;
    }
    // With a pair throughout, a row on every thread whose pair stays is not
    // marked, one on the calling thread of that pair is, and a team that
    // lost more than its pair is.
    const share_reference r = reference_shares({team(1), team(1), team(1)});
    const auto marked = [&](bool all_threads, const std::vector<core_reading>& at_both_ends) {
        return counted_on_shared_core(r.for_row(all_threads), row_share(at_both_ends, at_both_ends));
    };
    EXPECT_FALSE(marked(true, team(1)));
    EXPECT_TRUE(marked(false, {paired}));
    EXPECT_FALSE(marked(false, {whole}));
    EXPECT_TRUE(marked(true, cores(14, whole) + cores(1, reading(2.05, 2.4))));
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
    // One count a round, so that the log holds each round once.
    EXPECT_TRUE(run_all<one_count_clock>(three_methods{}, size_plan(std::vector<std::uint64_t>{4096, 1024}), source_ref(source), info, rows, nobody));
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
