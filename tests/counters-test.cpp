#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "counters/counters.hpp"
#include "library/kernel_scratch.hpp"
#include "parallel/run_order.hpp"
#include "method_table.hpp"
#include "small_stack.hpp"

namespace ostrivane {
namespace {

template <class M>
class single_thread_method : public testing::Test {};

// The checked methods of the run list that count on the calling thread.
template <class M>
struct checked_on_one_thread : std::bool_constant<result_is_checked<M> && !counts_on_all_threads<M>> {};
using single_thread_types = methods_as<testing::Types, methods_where<checked_on_one_thread, every_method>>;
TYPED_TEST_SUITE(single_thread_method, single_thread_types);

TYPED_TEST(single_thread_method, adds_exact_counts_for_every_alignment_and_length) {
    expect_exact_over_table<TypeParam>(effect_of<TypeParam>, 31, table_lengths());
}

TYPED_TEST(single_thread_method, long_run_of_one_value_lands_on_its_counter) {
    expect_long_runs<TypeParam>(effect_of<TypeParam>);
}

// Every "fast" kernel this CPU runs, forced in turn.
template <class K>
class fast_kernel : public testing::Test {};

template <std::size_t Kernel>
struct forced {
    using method = fast_counter_on<Kernel>;
};
template <std::size_t... I>
testing::Types<forced<I>...> forced_fast_kernels(std::index_sequence<I...>);
using fast_kernel_types = decltype(forced_fast_kernels(std::make_index_sequence<fast_kernels.size()>{}));
TYPED_TEST_SUITE(fast_kernel, fast_kernel_types);

TYPED_TEST(fast_kernel, exact_for_every_alignment_and_length_and_long_runs) {
    if (const auto& k = TypeParam::method::kernel; !k.runs_here())
        GTEST_SKIP() << "this CPU lacks " << features_missing(k.features) << " for \"" << k.name << "\"";
    using method = typename TypeParam::method;
    expect_exact_over_table<method>(counting_effect::adds, 31, table_lengths());
    EXPECT_EQ(last_fast_kernel(), &TypeParam::method::kernel) << "another kernel ran";
    expect_long_runs<method>(counting_effect::adds);
}

// On a thread of the smallest stack: uniform bytes, and bytes dominated by
// one value, which the packing kernels count through a packed copy.
TYPED_TEST(fast_kernel, counts_on_a_thread_of_the_smallest_stack) {
    if (const auto& k = TypeParam::method::kernel; !k.runs_here())
        GTEST_SKIP() << "this CPU lacks " << features_missing(k.features) << " for \"" << k.name << "\"";
    std::vector<std::uint8_t> bytes(std::size_t{4} << 20);
    std::mt19937 g(43);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i < bytes.size() / 2 || g() % 2 ? g() : 9);
    byte_histogram h{};
    auto count = [&] { typename TypeParam::method{}.count(bytes.data(), bytes.data() + bytes.size(), h); };
    ASSERT_TRUE(ostrivane_test::run_on_smallest_stack(count));
    EXPECT_EQ(h, plain_count(bytes.data(), bytes.data() + bytes.size()));
}

TYPED_TEST(fast_kernel, runs_broken_at_every_position_are_counted_exactly) {
    if (const auto& k = TypeParam::method::kernel; !k.runs_here())
        GTEST_SKIP() << "this CPU lacks " << features_missing(k.features) << " for \"" << k.name << "\"";
    // A long run of one value with one different byte at each position of a
    // step in turn: the run check must never count the odd byte as the run.
    std::vector<std::uint8_t> bytes(4096 + 64, 42);
    for (std::size_t odd = 0; odd < 96; ++odd) {
        bytes[odd] = 43;
        for (std::size_t offset : {0u, 1u, 31u}) {
            byte_histogram h = prefilled();
            typename TypeParam::method{}.count(bytes.data() + offset, bytes.data() + 4096, h);
            EXPECT_EQ(h, expected_after(prefilled(), plain_count(bytes.data() + offset, bytes.data() + 4096),
                                        counting_effect::adds))
                << "odd byte at " << odd << ", offset " << offset;
        }
        bytes[odd] = 42;
    }
}

TYPED_TEST(fast_kernel, runs_coming_and_going_anywhere_are_counted_exactly) {
    if (const auto& k = TypeParam::method::kernel; !k.runs_here())
        GTEST_SKIP() << "this CPU lacks " << features_missing(k.features) << " for \"" << k.name << "\"";
    // Random stretches and runs in turn, their lengths stepping so that runs
    // start and end at every position of a step and of a probed block: the
    // kernel switches between checked and plain steps at each of them.
    std::mt19937 g(7);
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < 300; ++k) {
        for (std::size_t i = 0; i < 200 + k * 13 % 331; ++i) bytes.push_back(static_cast<std::uint8_t>(g()));
        bytes.insert(bytes.end(), 20 + k * 37 % 701, static_cast<std::uint8_t>(k));
    }
    for (std::size_t offset : {0u, 1u, 31u}) {
        const std::uint8_t* begin = bytes.data() + offset;
        const std::uint8_t* end = bytes.data() + bytes.size() - 3;
        byte_histogram h = prefilled();
        typename TypeParam::method{}.count(begin, end, h);
        EXPECT_EQ(h, expected_after(prefilled(), plain_count(begin, end), counting_effect::adds)) << "offset " << offset;
    }
}

TYPED_TEST(fast_kernel, exact_while_the_most_frequent_value_comes_and_goes) {
    if (const auto& k = TypeParam::method::kernel; !k.runs_here())
        GTEST_SKIP() << "this CPU lacks " << features_missing(k.features) << " for \"" << k.name << "\"";
    // Stretches where one value takes most bytes (so it may be counted apart
    // from the rest), where another takes over, where none does, and where one
    // value is all there is, each many chunks of a few KiB long.
    struct stretch {
        std::size_t bytes;
        int dominant;  // -1: none
        int percent;
    };
    const stretch plan[] = {{20'000, -1, 0},  {100'000, 0, 70},   {150'000, 200, 60}, {50'000, 200, 100},
                            {30'000, 0, 24},  {90'000, 0, 26},    {70'000, 5, 95},    {40'000, -1, 0},
                            {80'000, 255, 50}};
    std::mt19937 g(99);
    std::vector<std::uint8_t> bytes;
    for (const stretch& s : plan)
        for (std::size_t i = 0; i < s.bytes; ++i) {
            const auto b = static_cast<std::uint8_t>(g());
            const bool dominant = s.dominant >= 0 && static_cast<int>(g() % 100) < s.percent;
            bytes.push_back(dominant ? static_cast<std::uint8_t>(s.dominant) : b);
        }
    for (std::size_t offset : {0u, 1u, 17u})
        for (std::size_t cut : {0u, 5u, 4099u}) {
            const std::uint8_t* begin = bytes.data() + offset;
            const std::uint8_t* end = bytes.data() + bytes.size() - cut;
            byte_histogram h = prefilled();
            typename TypeParam::method{}.count(begin, end, h);
            EXPECT_EQ(h, expected_after(prefilled(), plain_count(begin, end), counting_effect::adds))
                << "offset " << offset << ", cut " << cut;
        }
}

TYPED_TEST(fast_kernel, one_value_is_exact_at_and_past_every_intermediate_counter_limit) {
    if (const auto& k = TypeParam::method::kernel; !k.runs_here())
        GTEST_SKIP() << "this CPU lacks " << features_missing(k.features) << " for \"" << k.name << "\"";
    // One value nearly everywhere, with another in every 64 bytes so that no
    // vector is a run counted at once (both with the same top two bits, so
    // that one bin of the AVX-512 kernel takes every byte): every byte goes
    // through the kernels' narrow counters (its 16-bit sums of several
    // chunks of a few KiB between flushes), at and one past their limits, and
    // past 2^24.
    const std::size_t lengths[] = {255,    256,    257,    4096,   4097,   8192,   8193,
                                   57'344, 57'345, 61'440, 61'441, 65'535, 65'536, 65'537,
                                   (std::size_t{1} << 24) + 1};
    std::vector<std::uint8_t> bytes(lengths[std::size(lengths) - 1] + 1, 200);
    for (std::size_t i = 63; i < bytes.size(); i += 64) bytes[i] = 201;
    for (std::size_t n : lengths)
        for (std::size_t offset : {0u, 1u}) {
            byte_histogram h = prefilled();
            typename TypeParam::method{}.count(bytes.data() + offset, bytes.data() + offset + n, h);
            EXPECT_EQ(h, expected_after(prefilled(), plain_count(bytes.data() + offset, bytes.data() + offset + n),
                                        counting_effect::adds))
                << "length " << n << ", offset " << offset;
        }
}

TYPED_TEST(fast_kernel, exact_on_large_buffers_of_every_kind_around_where_pairs_take_over) {
    if (const auto& k = TypeParam::method::kernel; !k.runs_here())
        GTEST_SKIP() << "this CPU lacks " << features_missing(k.features) << " for \"" << k.name << "\"";
    // Where the AVX2 kernel counts in byte pairs (from fast_detail::
    // pair_smallest, over several 64 KiB periods): spread bytes (two pair
    // slots a word), a small alphabet (three), a stretch of each in turn (the
    // layout changes between periods), one pair repeated at every slot (one
    // counter taking every pair), two values alternating (one of them packed
    // out, the other's pairs counted), and runs among random bytes.
    constexpr std::size_t n = 3 * fast_detail::pair_smallest + 4099;
    std::mt19937 g(53);
    auto small_alphabet = [&] { return static_cast<std::uint8_t>("  eetaoinshrdlu\n"[g() % 16]); };
    std::vector<std::vector<std::uint8_t>> kinds(6, std::vector<std::uint8_t>(n + 8));
    for (std::size_t i = 0; i < n + 8; ++i) {
        kinds[0][i] = static_cast<std::uint8_t>(g());
        kinds[1][i] = small_alphabet();
        kinds[2][i] = i / 100'000 % 2 == 0 ? small_alphabet() : static_cast<std::uint8_t>(g());
        kinds[3][i] = static_cast<std::uint8_t>(i % 2 == 0 ? 0x61 : 0x62);
        kinds[4][i] = static_cast<std::uint8_t>(i % 8 == 0 ? 0 : 7 * (i % 8));  // no value with a quarter
        kinds[5][i] = i % 1000 < 300 ? 9 : static_cast<std::uint8_t>(g());
    }
    for (std::size_t kind = 0; kind < kinds.size(); ++kind)
        for (std::size_t length : {fast_detail::pair_smallest - 1, fast_detail::pair_smallest,
                                   fast_detail::pair_smallest + 33, n})
            for (std::size_t offset : {0u, 1u, 5u}) {
                const std::uint8_t* begin = kinds[kind].data() + offset;
                byte_histogram h = prefilled();
                typename TypeParam::method{}.count(begin, begin + length, h);
                EXPECT_EQ(h, expected_after(prefilled(), plain_count(begin, begin + length), counting_effect::adds))
                    << "kind " << kind << ", length " << length << ", offset " << offset;
            }
}

TEST(fast_counter, the_avx2_kernel_counts_in_pairs_on_threads_that_come_and_go) {
    const auto* avx2 = fast_kernels.find("avx2");
    if (avx2 == nullptr || !avx2->runs_here()) GTEST_SKIP() << "no AVX2 kernel here";
    // Each thread makes its own pair table at its first large count, two
    // threads at a time so that two tables are in use at once.
    random_bytes bytes(fast_detail::pair_smallest * 2);
    const std::uint8_t* begin = bytes.data();
    const std::uint8_t* end = begin + fast_detail::pair_smallest * 2;
    const byte_histogram want = plain_count(begin, end);
    for (int round = 0; round < 4; ++round) {
        byte_histogram got[2] = {};
        std::thread a([&] { count_fast(*avx2, begin, end, got[0]); });
        std::thread b([&] { count_fast(*avx2, begin, end, got[1]); });
        a.join();
        b.join();
        EXPECT_EQ(got[0], want) << "round " << round;
        EXPECT_EQ(got[1], want) << "round " << round;
    }
}

// The bytes this process has mapped.
std::size_t mapped_bytes() {
    std::ifstream maps("/proc/self/maps");
    std::size_t total = 0;
    for (std::string line; std::getline(maps, line);)
        if (unsigned long low, high; std::sscanf(line.c_str(), "%lx-%lx", &low, &high) == 2) total += high - low;
    return total;
}

// Takes the thread's two blocks and dirties them; false if either was missing,
// not this thread's own or not zero.
bool use_scratch() {
    void* const blocks[] = {kernel_scratch(), pair_scratch_memory()};
    const std::size_t sizes[] = {kernel_scratch_bytes, pair_scratch_bytes};
    if (blocks[0] == nullptr || blocks[1] == nullptr || blocks[0] == blocks[1]) return false;
    if (kernel_scratch() != blocks[0] || pair_scratch_memory() != blocks[1]) return false;
    for (int i = 0; i < 2; ++i) {
        auto* const bytes = static_cast<unsigned char*>(blocks[i]);
        if (std::any_of(bytes, bytes + sizes[i], [](unsigned char b) { return b != 0; })) return false;
        std::memset(bytes, 0xa5, sizes[i]);
    }
    return true;
}

TEST(kernel_scratch, each_thread_starts_with_zero_blocks_that_are_unmapped_when_it_ends) {
    bool first = false;
    std::thread([&] { first = use_scratch(); }).join();  // the blocks' key made, a thread stack cached
    ASSERT_TRUE(first);
    // A key made later, whose destructor counts after the blocks' one has run
    // as its thread ends: the blocks it takes then must be unmapped too.
    pthread_key_t late;
    ASSERT_EQ(pthread_key_create(&late, [](void*) { use_scratch(); }), 0);
    auto run = [&] {
        bool ok = false;
        std::thread([&] {
            ok = use_scratch();
            pthread_setspecific(late, &late);
        }).join();
        return ok;
    };
    constexpr int threads = 16;
    const std::size_t before = mapped_bytes();
    for (int i = 0; i < threads; ++i) EXPECT_TRUE(run()) << "thread " << i;
    // Kept blocks would add their size for each thread.
    EXPECT_LT(mapped_bytes(), before + threads / 2 * (kernel_scratch_bytes + pair_scratch_bytes));
    pthread_key_delete(late);
}

TEST(fast_counter, runs_the_chosen_kernel) {
    std::vector<std::uint8_t> bytes(100, 1);
    byte_histogram h{};
    fast_counter{}.count(bytes.data(), bytes.data() + bytes.size(), h);
    EXPECT_EQ(last_fast_kernel(), &best_fast_kernel());
    EXPECT_TRUE(best_fast_kernel().runs_here());
    EXPECT_EQ(h[1], 100);
}

TEST(single_thread_method, labels_are_the_report_texts) {
    EXPECT_EQ(reference_counter::label(), "reference");
    EXPECT_EQ(sequential_counter::label(), "sequential");
    EXPECT_EQ(sse3_counter::label(), "sse3");
    EXPECT_EQ(std::string_view(fast_counter::label()), "fast");
    EXPECT_EQ(std::string_view(read_counter::label()), "read");
}

TEST(byte_histogram, value_initialised_is_zero_and_contiguous) {
    byte_histogram h{};
    for (std::size_t b = 0; b < bin_count; ++b) EXPECT_EQ(h[b], 0);
    h[255] = 7;
    EXPECT_EQ(h.data()[255], 7);
    EXPECT_EQ(&h[255] - &h[0], 255);
}

struct split_case {
    std::uintptr_t address;
    std::size_t length;
    block_split expected;
};

TEST(split_for_blocks, cuts_head_blocks_and_tail) {
    const split_case cases[] = {
        {0x1000, 0, {0, 0, 0}},     // empty
        {0x1003, 5, {5, 0, 0}},     // ends before the first boundary: all head
        {0x1000, 16, {16, 0, 0}},   // aligned begin gets a full head, no block
        {0x1000, 47, {16, 16, 15}}, // aligned: head, one block, 15-byte tail
        {0x1001, 100, {15, 80, 5}}, // one past a boundary: 15-byte head, five blocks
        {0x100f, 1, {1, 0, 0}},
        {0x100f, 17, {1, 16, 0}},
        {0x1001, 30, {15, 0, 15}},  // 15 left after the head: tail only
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "address " << c.address << " length " << c.length);
        EXPECT_EQ(split_for_blocks(c.address, c.length), c.expected);
    }
}

}  // namespace
}  // namespace ostrivane
