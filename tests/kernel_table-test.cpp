#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "counters/fast_counter.hpp"
#include "data/mt19937_bytes.hpp"

#if defined(OSTRIVANE_EMULATED_AVX512)
#include "counters/avx512_intrinsics.hpp"
#endif

namespace ostrivane {
namespace {

// Each family chooses from its own table, a kernel this CPU runs.
TEST(kernel_table, every_family_chooses_a_kernel_of_its_own_table_that_the_cpu_runs) {
    const fast_kernel& fast = best_fast_kernel();
    EXPECT_EQ(fast_kernels.find(fast.name), &fast);  // two kernels may share a set
    EXPECT_TRUE(instruction_set_supported(fast.set));
    const instruction_set generator = best_generator_kernel();
    EXPECT_TRUE(generator_kernels.has(generator));
    EXPECT_TRUE(instruction_set_supported(generator));
    EXPECT_EQ(generator, generator_kernels.widest_supported().set);
}

// What the forcing by name and the reports rely on: in each table the first
// kernel is baseline (it runs everywhere), and no two share a name.
template <class Table>
void expect_a_sound_table(const Table& table) {
    EXPECT_TRUE(instruction_set_supported(table[0].set));
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table.find(table[i].name), &table[i]) << table[i].name;
        EXPECT_TRUE(table.has(table[i].set));
    }
}

TEST(kernel_table, each_table_starts_baseline_and_names_each_kernel_once) {
    expect_a_sound_table(fast_kernels);
    expect_a_sound_table(generator_kernels);
}

TEST(kernel_table, a_set_the_generator_family_lacks_is_refused) {
    // The generator has no AVX-512 kernel; asking for it must not write
    // nothing and succeed.
    ASSERT_FALSE(generator_kernels.has(instruction_set::avx512));
    std::vector<std::uint8_t> out(64);
    EXPECT_THROW(fill_mt19937_bytes(1, out.data(), out.size(), instruction_set::avx512), std::invalid_argument);
    EXPECT_THROW(generator_kernel_for(instruction_set::avx512), std::invalid_argument);
}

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
        EXPECT_TRUE(instruction_set_supported(chosen.kernel->set));
        EXPECT_EQ(chosen.how, kernel_chosen_by::variable);
        if (c.error_start == nullptr) {
            EXPECT_EQ(chosen.error.view(), "");
        } else {
            EXPECT_TRUE(chosen.error.view().starts_with(c.error_start)) << chosen.error.view();
            EXPECT_TRUE(chosen.error.view().ends_with(std::string(fast_kernels[fast_kernels.size() - 1].name) + ")"))
                << chosen.error.view();
        }
    }
    EXPECT_EQ(choose_fast_kernel("scalar", {}).kernel->set, instruction_set::scalar);
    // Every kernel of the table by its name: itself where the CPU runs it,
    // else refused with the reason.
    for (const fast_kernel& k : fast_kernels) {
        const fast_kernel_choice chosen = choose_fast_kernel(std::string(k.name).c_str(), cpu_identity_here());
        SCOPED_TRACE(std::string(k.name));
        if (instruction_set_supported(k.set)) {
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
        if (&k != &fast_kernels[0] && instruction_set_supported(k.set)) runs.push_back(&k);
    const std::string_view widest = runs.empty() ? fast_kernels[0].name : runs.back()->name;
    const cpu_identity unknown{cpu_vendor::unknown, 0};
    for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
        const fast_kernel_choice chosen = choose_fast_kernel(setting, unknown);
        EXPECT_EQ(chosen.how, runs.size() > 1 ? kernel_chosen_by::measurement : kernel_chosen_by::only_candidate);
        EXPECT_TRUE(instruction_set_supported(chosen.kernel->set));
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
