#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "driver/options.hpp"
#include "driver/report.hpp"

namespace ostrivane {
namespace {

// Every count takes one second, so every mean is 1 and every listed time too.
struct one_second_clock {
    static inline std::int64_t ticks = 0;
    static std::int64_t now() noexcept { return ticks; }
};

template <const char* Label>
struct one_second_method {
    static constexpr const char* label() { return Label; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
        one_second_clock::ticks += 10'000'000;
    }
};

constexpr char first_label[] = "first";
constexpr char second_label[] = "second";
constexpr char extra_label[] = "extra";
using fake_always = method_list<one_second_method<first_label>, one_second_method<second_label>>;
using fake_atomic = method_list<one_second_method<extra_label>>;

std::string tiny_report(const options& opts) {
    std::ostringstream out;
    write_report<fake_always, fake_atomic, one_second_clock>(out, opts, 4, size_plan{2048, 1024});
    return out.str();
}

constexpr const char* ten_ones = "1, 1, 1, 1, 1, 1, 1, 1, 1, 1\n";

TEST(write_report, default_layout) {
    EXPECT_EQ(tiny_report({}),
              "Ostrivane, OpenMP max threads: 4\n rounds: 12"
              "\n string size: 0.00195312Mb\nfirst:\t1\nsecond:\t1\n\n"
              "\n string size: 0.000976562Mb\nfirst:\t1\nsecond:\t1\n\n");
}

TEST(write_report, atomic_rows_follow_the_others) {
    EXPECT_EQ(tiny_report({.with_atomic = true}),
              "Ostrivane, OpenMP max threads: 4\n rounds: 12"
              "\n string size: 0.00195312Mb\nfirst:\t1\nsecond:\t1\nextra:\t1\n\n"
              "\n string size: 0.000976562Mb\nfirst:\t1\nsecond:\t1\nextra:\t1\n\n");
}

TEST(write_report, full_listing_layout) {
    const std::string block = std::string("first:\t\n") + ten_ones + "\nsecond:\t\n" + ten_ones + "\n\n";
    EXPECT_EQ(tiny_report({.full_listing = true}),
              "Ostrivane, OpenMP max threads: 4\n rounds: 12\n string size: 0.00195312Mb\n" + block +
                  "\n string size: 0.000976562Mb\n" + block);
}

TEST(write_report, terse_layout) {
    EXPECT_EQ(tiny_report({.terse = true}), "4 12\n2048\n1\n1\n\n1024\n1\n1\n\n");
}

TEST(write_report, terse_full_listing_layout) {
    const std::string method = std::string("\n") + ten_ones + "\n";
    EXPECT_EQ(tiny_report({.full_listing = true, .terse = true}),
              "4 12\n2048\n" + method + method + "\n1024\n" + method + method + "\n");
}

TEST(write_size_header, real_sizes_in_both_layouts) {
    struct header_case {
        std::uint64_t size;
        bool terse;
        const char* text;
    };
    const header_case cases[] = {
        {largest_size, false, "\n string size: 128Mb\n"},
        {smallest_size, false, "\n string size: 4Mb\n"},
        {largest_size, true, "134217728\n"},
        {smallest_size, true, "4194304\n"},
    };
    for (const header_case& c : cases) {
        std::ostringstream out;
        write_size_header(out, {.terse = c.terse}, c.size);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(write_report, real_methods_on_tiny_buffers_never_fail) {
    std::ostringstream out;
    write_report(out, {.with_atomic = true}, 1, size_plan{1 << 16, 1 << 12});
    EXPECT_EQ(out.str().find("failed"), std::string::npos) << out.str();
}

TEST(parse_options, only_exact_switches_count) {
    struct switch_case {
        std::vector<std::string> arguments;
        options expected;
    };
    const switch_case cases[] = {
        {{}, {}},
        {{"/full"}, {.full_listing = true}},
        {{"/atomic"}, {.with_atomic = true}},
        {{"/terse"}, {.terse = true}},
        {{"/FULL", "/Atomic", "/tersE"}, {}},                     // miscased
        {{"-full", "full", "\\atomic", "//terse"}, {}},           // other leading characters
        {{"/ful", "/fulll", "/atomic ", " /terse", "/"}, {}},     // missing or extra characters
        {{"/terse", "/full", "/terse", "/atomic", "/full"}, {true, true, true}},  // repeated, reordered
        {{"x", "/atomic", "--help"}, {.with_atomic = true}},      // others ignored
    };
    for (const switch_case& c : cases) {
        const options o = parse_options(c.arguments);
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(o.full_listing, c.expected.full_listing);
        EXPECT_EQ(o.with_atomic, c.expected.with_atomic);
        EXPECT_EQ(o.terse, c.expected.terse);
    }
}

}  // namespace
}  // namespace ostrivane
