#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "library/fast_kernels.hpp"
#include "data/mt19937_bytes.hpp"
#include "expected_counts.hpp"

#if defined(OSTRIVANE_EMULATED_AVX512)
#include "library/avx512_intrinsics.hpp"
#endif

namespace ostrivane {
namespace {

// Each family chooses from its own table, a kernel this CPU runs.
TEST(kernel_table, every_family_chooses_a_kernel_of_its_own_table_that_the_cpu_runs) {
    const fast_kernel& fast = best_fast_kernel();
    EXPECT_EQ(fast_kernels.find(fast.name), &fast);  // two kernels may share a set
    EXPECT_TRUE(fast.runs_here());
    const generator_kernel& generator = best_generator_kernel();
    EXPECT_EQ(&generator, &generator_kernels.widest_supported());
    EXPECT_TRUE(generator.runs_here());
}

// What the forcing by name and the reports rely on: in each table the first
// kernel is baseline (it runs everywhere), and no two share a name.
template <class Table>
void expect_a_sound_table(const Table& table) {
    EXPECT_EQ(table[0].features, cpu_features{});
    EXPECT_TRUE(table[0].runs_here());
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table.find(table[i].name), &table[i]) << table[i].name;
}

TEST(kernel_table, each_table_starts_baseline_and_names_each_kernel_once) {
    expect_a_sound_table(fast_kernels);
    expect_a_sound_table(generator_kernels);
}

// The CPU check asks for exactly what a kernel's unit is compiled for: each
// target's features are the names it lists.
std::vector<std::string> sorted_names(std::string_view list, std::string_view separator) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t end = list.find(separator);
        std::string_view name = list.substr(0, end);
        if (name.starts_with('+')) name.remove_prefix(1);
        names.emplace_back(name);
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + separator.size());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(kernel_table, a_targets_features_are_the_features_it_names) {
    auto expect_read_back = [](cpu_features features, std::string_view target) {
        EXPECT_EQ(sorted_names(feature_list(features), ", "), sorted_names(target, ",")) << target;
    };
    expect_read_back(features_of(OSTRIVANE_TARGET_BASELINE), OSTRIVANE_TARGET_BASELINE);
#if defined(__aarch64__)
    expect_read_back(features_of(OSTRIVANE_TARGET_NEON), OSTRIVANE_TARGET_NEON);
#else
    expect_read_back(features_of(OSTRIVANE_TARGET_SSE2), OSTRIVANE_TARGET_SSE2);
    expect_read_back(features_of(OSTRIVANE_TARGET_AVX2), OSTRIVANE_TARGET_AVX2);
    expect_read_back(features_of(OSTRIVANE_TARGET_AVX512), OSTRIVANE_TARGET_AVX512);
    expect_read_back(features_of(OSTRIVANE_TARGET_AVX512F), OSTRIVANE_TARGET_AVX512F);
    expect_read_back(features_of("bmi2,avx2,gfni"), "bmi2,avx2,gfni");
#endif
    EXPECT_EQ(features_missing(cpu_features_here()), "");
}

TEST(kernel_table, the_cpus_features_read_from_cpuid_are_those_the_compiler_sees) {
#if defined(__x86_64__)
    // The compiler's own reading (its runtime's, with the OS's saved state)
    // against the library's, feature by feature.
#define OSTRIVANE_EXPECT_FEATURE(name, leaf, reg, bit, state) \
    EXPECT_EQ(cpu_runs(features_of(#name)), __builtin_cpu_supports(#name) != 0) << #name;
    OSTRIVANE_CPU_FEATURES(OSTRIVANE_EXPECT_FEATURE)
#undef OSTRIVANE_EXPECT_FEATURE
#else
    GTEST_SKIP() << "every feature named here is part of the architecture";
#endif
}

// Every kernel of every family against its definition, where this CPU runs
// it; elsewhere skipped, naming what the CPU lacks.
struct kernel_case {
    std::string family;
    std::string_view name;
    cpu_features features;
    std::function<void()> check;
};

// Counts random bytes, with runs of one value among them, at every length
// around the kernels' blocks, from three alignments, into counts already held.
void check_fast_kernel(const fast_kernel& kernel) {
    const std::size_t lengths[] = {0, 1, 31, 32, 63, 64, 65, 255, 383, 384, 385, 511, 512, 4095, 4096, 8191, 8192, 8193,
                                   65'543, 300'007};
    std::vector<std::uint8_t> bytes = oracle_bytes(11, 300'007 + 64);
    for (std::size_t at = 100'000; at < 200'000; at += 9'000) std::fill_n(bytes.begin() + at, 700 + at % 3'000, at % 256);
    for (std::size_t offset : {0u, 1u, 31u})
        for (std::size_t n : lengths) {
            const std::uint8_t* begin = bytes.data() + offset;
            byte_histogram h = prefilled();
            count_fast(kernel, begin, begin + n, h);
            ASSERT_EQ(h, expected_after(prefilled(), plain_count(begin, begin + n), counting_effect::adds))
                << "offset " << offset << ", length " << n;
        }
    EXPECT_EQ(last_fast_kernel(), &kernel) << "another kernel ran";
}

// Bit-exact with the standard engine around the 624-word state, the
// 2496-word block and the vector steps, writing nothing outside the range.
void check_generator_kernel(const generator_kernel& kernel) {
    const std::uint64_t sizes[] = {0, 1, 15, 16, 17, 31, 32, 33, 623, 624, 625, 1248, 2495, 2496, 2497, 5000, 5023, 1'000'003};
    constexpr std::size_t guard = 64;
    constexpr std::uint8_t sentinel = 0xA5;
    for (std::uint32_t seed : {5489u, 0u, 0xffffffffu, 2'469'894'112u})
        for (std::uint64_t size : sizes) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " size " << size);
            std::vector<std::uint8_t> out(size + 2 * guard, sentinel);
            fill_mt19937_bytes(seed, out.data() + guard, size, kernel);
            const std::vector<std::uint8_t> want = oracle_bytes(seed, size);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin() + guard));
            for (std::size_t i = 0; i < guard; ++i) {
                ASSERT_EQ(out[i], sentinel);
                ASSERT_EQ(out[guard + size + i], sentinel);
            }
        }
    fill_mt19937_bytes(1, nullptr, 0, kernel);  // size 0 never touches the pointer
}

std::vector<kernel_case> kernel_cases() {
    std::vector<kernel_case> cases;
    for (const fast_kernel& k : fast_kernels) cases.push_back({"fast", k.name, k.features, [&k] { check_fast_kernel(k); }});
    for (const generator_kernel& k : generator_kernels)
        cases.push_back({"generator", k.name, k.features, [&k] { check_generator_kernel(k); }});
    return cases;
}

void PrintTo(const kernel_case& c, std::ostream* out) { *out << c.family << " kernel " << c.name; }

class every_kernel : public testing::TestWithParam<kernel_case> {};

TEST_P(every_kernel, matches_its_definition_where_the_cpu_runs_it) {
    const kernel_case& c = GetParam();
    if (!cpu_runs(c.features))
        GTEST_SKIP() << "the " << c.family << " kernel \"" << c.name << "\" needs " << features_missing(c.features)
                     << ", which this CPU lacks";
    c.check();
}

INSTANTIATE_TEST_SUITE_P(kernel_table, every_kernel, testing::ValuesIn(kernel_cases()),
                         [](const testing::TestParamInfo<kernel_case>& info) {
                             std::string name = info.param.family + "_" + std::string(info.param.name);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(choose_fast_kernel, follows_the_variable) {
    struct setting_case {
        const char* setting;
        const char* error_start;  // null: chosen
    };
    const std::string long_name(300, 'x');
    const setting_case cases[] = {
        {"scalar", nullptr},
        {"avx9", "OSTRIVANE_KERNEL names no kernel \"avx9\" (known: scalar, "},
        {"AVX2", "OSTRIVANE_KERNEL names no kernel \"AVX2\""},
        {"fast", "OSTRIVANE_KERNEL names no kernel \"fast\""},
        // Cut to fit one line, the known names still whole.
        {long_name.c_str(), "OSTRIVANE_KERNEL names no kernel \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" (known: "},
    };
    for (const setting_case& c : cases) {
        SCOPED_TRACE(std::string(c.setting).substr(0, 10));
        const fast_kernel_choice chosen = choose_fast_kernel(c.setting, cpu_identity_here());
        ASSERT_NE(chosen.kernel, nullptr);
        EXPECT_TRUE(chosen.kernel->runs_here());
        EXPECT_EQ(chosen.how, kernel_chosen_by::variable);
        if (c.error_start == nullptr) {
            EXPECT_EQ(chosen.error.view(), "");
        } else {
            EXPECT_TRUE(chosen.error.view().starts_with(c.error_start)) << chosen.error.view();
            EXPECT_TRUE(chosen.error.view().ends_with(std::string(fast_kernels[fast_kernels.size() - 1].name) + ")"))
                << chosen.error.view();
        }
    }
    EXPECT_EQ(choose_fast_kernel("scalar", {}).kernel, &fast_kernels[0]);
    // Every kernel of the table by its name: itself where the CPU runs it,
    // else refused with the reason.
    for (const fast_kernel& k : fast_kernels) {
        const fast_kernel_choice chosen = choose_fast_kernel(std::string(k.name).c_str(), cpu_identity_here());
        SCOPED_TRACE(std::string(k.name));
        if (k.runs_here()) {
            EXPECT_EQ(chosen.kernel, &k);
            EXPECT_EQ(chosen.error.view(), "");
        } else {
            EXPECT_TRUE(chosen.error.view().ends_with("needs instructions this CPU lacks")) << chosen.error.view();
        }
    }
}

// Unset or empty, the variable leaves the choice to the CPU: a CPU the
// measured table lists takes its row's kernel without measuring, one it does
// not know measures where it runs two kernels or more.
TEST(choose_fast_kernel, takes_what_was_measured_on_a_known_cpu_and_measures_elsewhere) {
    std::vector<const fast_kernel*> runs;
    for (const fast_kernel& k : fast_kernels)
        if (&k != &fast_kernels[0] && k.runs_here()) runs.push_back(&k);
    const std::string_view widest = runs.empty() ? fast_kernels[0].name : runs.back()->name;
    const cpu_identity unknown{cpu_vendor::unknown, 0};
    for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
        const fast_kernel_choice chosen = choose_fast_kernel(setting, unknown);
        EXPECT_EQ(chosen.how, runs.size() > 1 ? kernel_chosen_by::measurement : kernel_chosen_by::only_candidate);
        EXPECT_TRUE(chosen.kernel->runs_here());
        EXPECT_EQ(chosen.error.view(), "");
    }
    for (const measured_choice& m : fast_kernel_measured) {
        const fast_kernel_choice chosen = choose_fast_kernel(nullptr, {m.vendor, m.family});
        SCOPED_TRACE(std::string(m.chosen));
        if (runs.size() > 1 && m.widest == widest) {
            EXPECT_EQ(chosen.how, kernel_chosen_by::known_cpu);
            EXPECT_EQ(chosen.kernel, fast_kernels.find(m.chosen));
        } else {
            EXPECT_NE(chosen.how, kernel_chosen_by::known_cpu) << "a row for a CPU with other kernels";
        }
    }
    // On a CPU the table lists, the process's own choice is its row's.
    for (const measured_choice& m : fast_kernel_measured) {
        if (runs.size() > 1 && cpu_identity{m.vendor, m.family} == cpu_identity_here() && m.widest == widest &&
            std::getenv(kernel_variable) == nullptr) {
            EXPECT_EQ(best_fast_kernel().name, m.chosen);
        }
    }
}

#if defined(OSTRIVANE_EMULATED_AVX512)
// The emulated build's stand-in for vpcompressb's merging form: the bytes the
// mask selects, in order, at the front; the rest from the first operand.
TEST(compress_bytes, packs_the_selected_bytes_and_keeps_the_rest_of_src) {
    using fast_detail::compress_bytes;
    alignas(64) std::uint8_t a[64], src[64], got[64];
    for (unsigned i = 0; i < 64; ++i) {
        a[i] = static_cast<std::uint8_t>(i + 100);
        src[i] = static_cast<std::uint8_t>(200 - i);
    }
    const std::uint64_t masks[] = {0, ~std::uint64_t{0}, 1, std::uint64_t{1} << 63, 0x5555555555555555ull,
                                   0xf0f00000000000ffull, 0x8000000000000001ull};
    for (std::uint64_t mask : masks) {
        SCOPED_TRACE(mask);
        _mm512_store_si512(got, compress_bytes(_mm512_load_si512(src), mask, _mm512_load_si512(a)));
        std::vector<std::uint8_t> want;
        for (unsigned i = 0; i < 64; ++i)
            if ((mask >> i) & 1) want.push_back(a[i]);
        for (unsigned i = static_cast<unsigned>(want.size()); i < 64; ++i) want.push_back(src[i]);
        EXPECT_EQ(std::vector<std::uint8_t>(got, got + 64), want);
    }
}
#endif

}  // namespace
}  // namespace ostrivane
