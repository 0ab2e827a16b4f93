#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "counters/counters.hpp"
#include "parallel/run_order.hpp"
#include "method_table.hpp"
#include "parallel/parallel.hpp"

namespace ostrivane {
namespace {

// Restores the runtime's team settings after a test changes them.
class team_settings {
public:
    team_settings() : threads_(omp_get_max_threads()), dynamic_(omp_get_dynamic()) {}
    ~team_settings() {
        omp_set_num_threads(threads_);
        omp_set_dynamic(dynamic_);
    }
    team_settings(const team_settings&) = delete;
    team_settings& operator=(const team_settings&) = delete;

private:
    int threads_;
    int dynamic_;
};

// 1, 2, 3, 7 and more threads than the machine has cores.
std::vector<int> team_sizes() { return {1, 2, 3, 7, 2 * omp_get_num_procs() + 1}; }

// Empty, shorter than any team, odd lengths and a few long ones.
std::vector<std::size_t> parallel_lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
    for (std::size_t n : {127u, 1021u, 4099u, 65'543u, 300'007u}) lengths.push_back(n);
    return lengths;
}

template <class M>
class multi_thread_method : public testing::Test {
public:
    static counting_effect effect() { return effect_of<M>; }
};

// The checked methods of the run list that count on every thread.
template <class M>
struct checked_on_all_threads : std::bool_constant<result_is_checked<M> && counts_on_all_threads<M>> {};
using multi_thread_types = methods_as<testing::Types, methods_where<checked_on_all_threads, every_method>>;
TYPED_TEST_SUITE(multi_thread_method, multi_thread_types);

TYPED_TEST(multi_thread_method, exact_for_every_team_size_alignment_and_length) {
    const team_settings restore;
    omp_set_dynamic(0);
    for (int threads : team_sizes()) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        omp_set_num_threads(threads);
        expect_exact_over_table<TypeParam>(TestFixture::effect(), 15, parallel_lengths());
    }
}

TYPED_TEST(multi_thread_method, exact_when_the_runtime_gives_a_smaller_team) {
    const team_settings restore;
    // Dynamic teams may be smaller than asked for.
    omp_set_dynamic(1);
    omp_set_num_threads(4 * omp_get_num_procs());
    expect_exact_over_table<TypeParam>(TestFixture::effect(), 3, parallel_lengths());
    // Called from inside a parallel region, with nesting off: the inner team
    // has one thread while the runtime still reports more as its maximum.
    omp_set_dynamic(0);
    omp_set_num_threads(3);
    omp_set_max_active_levels(1);
    bool all_exact = true;
#pragma omp parallel num_threads(2) shared(all_exact)
    {
        random_bytes bytes(10'001, 7 + omp_get_thread_num());
        const byte_histogram before = prefilled();
        byte_histogram h = before;
        TypeParam{}.count(bytes.data() + 1, bytes.data() + 10'001, h);
        const byte_histogram want =
            expected_after(before, plain_count(bytes.data() + 1, bytes.data() + 10'001), TestFixture::effect());
        if (h != want) {
#pragma omp atomic write
            all_exact = false;
        }
    }
    EXPECT_TRUE(all_exact);
}

TYPED_TEST(multi_thread_method, long_run_of_one_value_on_every_thread) {
    expect_long_runs<TypeParam>(TestFixture::effect());
}

TEST(multi_thread_method, labels_are_the_report_texts) {
    EXPECT_EQ(parallel_counter<reference_counter>::label(), "parallel/reference");
    EXPECT_EQ(parallel_counter<sequential_counter>::label(), "parallel/sequential");
    EXPECT_EQ(parallel_counter<sse3_counter>::label(), "parallel/sse3");
    EXPECT_EQ(std::string_view(atomic_counter::label()), "atomic");
    EXPECT_EQ(std::string_view(atomic2_counter::label()), "atomic 2");
    EXPECT_EQ(std::string_view(std_atomic_counter::label()), "std::atomic");
}

TEST(multi_thread_method, say_they_count_on_every_thread_and_the_others_do_not) {
    // Which threads fill a method's buffers follows from this.
    static_assert(counts_on_all_threads<parallel_counter<sse3_counter>> && counts_on_all_threads<parallel_counter<read_counter>>);
    static_assert(counts_on_all_threads<atomic_counter> && counts_on_all_threads<atomic2_counter> &&
                  counts_on_all_threads<std_atomic_counter>);
    static_assert(!counts_on_all_threads<reference_counter> && !counts_on_all_threads<sse3_counter> &&
                  !counts_on_all_threads<fast_counter> && !counts_on_all_threads<read_counter>);
}

// Labels are joined at compile time, so that the run order can check them.
static_assert(parallel_counter<parallel_counter<sequential_counter>>::label() == "parallel/parallel/sequential");

TEST(chunk_begin, chunks_cover_the_range_and_differ_by_at_most_one) {
    for (std::int64_t parts : {1, 2, 3, 7, 31}) {
        for (std::int64_t n : {0, 1, 5, 30, 31, 32, 1000, 134'217'728}) {
            EXPECT_EQ(chunk_begin(0, n, parts), 0);
            EXPECT_EQ(chunk_begin(parts, n, parts), n);
            for (std::int64_t t = 0; t < parts; ++t) {
                const std::int64_t length = chunk_begin(t + 1, n, parts) - chunk_begin(t, n, parts);
                EXPECT_TRUE(length == n / parts || length == n / parts + 1) << n << " in " << parts;
            }
        }
    }
}

}  // namespace
}  // namespace ostrivane
