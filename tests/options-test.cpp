#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/formats.hpp"
#include "driver/options.hpp"

namespace ostrivane {

void PrintTo(const options& o, std::ostream* out) {
    *out << "{full " << o.full_listing << ", atomic " << o.with_atomic << ", terse " << o.terse << ", format "
         << o.format << ", fast " << o.with_fast << ", data " << o.data.switch_prefix << "\"" << o.data.value << "\", teams " << testing::PrintToString(o.teams ? o.teams->sizes : std::vector<int>{})
         << (o.teams && o.teams->all ? " all" : "") << ", methods " << testing::PrintToString(o.methods) << ", sizes "
         << testing::PrintToString(o.sizes_mib) << ", help " << o.help << ", version " << o.version << "}";
}

namespace {

TEST(parse_options, gives_the_whole_options_or_an_error) {
    constexpr std::optional<options> error = std::nullopt;
    const struct {
        std::vector<std::string> arguments;
        std::optional<options> expected;
    } cases[] = {
        {{}, options{}},
        {{"/full"}, options{.full_listing = true}},
        {{"/atomic"}, options{.with_atomic = true}},
        {{"/terse"}, options{.terse = true}},
        {{"/csv"}, options{.format = csv_switch}},
        {{"/fast"}, options{.with_fast = true}},
        {{"/FULL", "/Atomic", "/tersE", "/CSV", "/Fast"}, options{}},  // miscased
        {{"-full", "full", "\\atomic", "//terse", "csv"}, options{}},  // other leading characters
        {{"/ful", "/fulll", "/atomic ", " /terse", "/", "/csv2"}, options{}},  // missing or extra characters
        {{"/terse", "/full", "/terse", "/atomic", "/full"},
         options{.full_listing = true, .with_atomic = true, .terse = true}},  // repeated, reordered
        {{"x", "/atomic", "--helpme"}, options{.with_atomic = true}},  // others ignored
        {{"/fast", "/csv", "/full", "/atomic", "/terse", "/data:skewed"},
         options{true, true, true, csv_switch, true, {.value = "skewed"}}},
        {{"/data:uniform"}, options{}},
        {{"/data:skewed", "/csv"}, options{.format = csv_switch, .data = {.value = "skewed"}}},
        {{"/data:constant", "/data:constant"}, options{.data = {.value = "constant"}}},
        {{"/DATA:bogus", "data:skewed"}, options{}},  // not the switch: ignored
        {{"/data:"}, error},
        {{"/data:Skewed"}, error},
        {{"/data:skewed "}, error},
        {{"/data:skewed", "/data:constant"}, error},
        {{"/file:data.bin"}, options{.data = {file_source::switch_prefix, "data.bin"}}},
        {{"/file:-", "/csv"}, options{.format = csv_switch, .data = {file_source::switch_prefix, "-"}}},
        {{"/file:my data, v2.bin"}, options{.data = {file_source::switch_prefix, "my data, v2.bin"}}},  // the rest of the argument, spaces and all
        {{"/file:/file:x"}, options{.data = {file_source::switch_prefix, "/file:x"}}},
        {{"/file:a", "/file:a"}, options{.data = {file_source::switch_prefix, "a"}}},
        {{"/FILE:a", "file:b"}, options{}},  // not the switch: ignored
        {{"/file:"}, error},
        {{"/file:a", "/file:b"}, error},
        {{"/file:a", "/data:uniform"}, error},
        {{"/data:skewed", "/file:a"}, error},
        {{"/threads:1,2,4,8,15"}, options{.teams = team_list{.sizes = {1, 2, 4, 8, 15}}}},
        {{"/threads:3,1,3"}, options{.teams = team_list{.sizes = {3, 1}}}},  // in the order given, once
        {{"/threads:2,2"}, options{.teams = team_list{.sizes = {2}}}},
        {{"/threads:all"}, options{.teams = team_list{.all = true}}},
        {{"/threads:4096", "/threads:4096"}, options{.teams = team_list{.sizes = {4096}}}},
        {{"/threads:"}, error},
        {{"/threads:1,,4"}, error},
        {{"/threads:1,"}, error},
        {{"/threads:0"}, error},
        {{"/threads:-2"}, error},
        {{"/threads:two"}, error},
        {{"/threads:4097"}, error},
        {{"/threads:99999999999999999999"}, error},
        {{"/threads:2 "}, error},
        {{"/threads:ALL"}, error},
        {{"/threads:1,2", "/threads:2,1"}, error},  // two different lists
        {{"/methods:sse3,fast,parallel/fast"}, options{.methods = {"sse3", "fast", "parallel/fast"}}},
        {{"/methods:parallel/fast,sse3,sse3"}, options{.methods = {"sse3", "parallel/fast"}}},  // run order, once
        {{"/methods:atomic 2,std::atomic", "/methods:std::atomic,atomic 2"},
         options{.methods = {"atomic 2", "std::atomic"}}},  // the same rows
        {{"/methods:"}, error},
        {{"/methods:sse3,"}, error},
        {{"/methods:SSE3"}, error},
        {{"/methods:sse4"}, error},
        {{"/methods:sse3", "/methods:fast"}, error},
        {{"/sizes:128,4"}, options{.sizes_mib = {128, 4}}},
        {{"/sizes:1,2047,64,64"}, options{.sizes_mib = {2047, 64, 1}}},  // largest first, once
        {{"/sizes:"}, error},
        {{"/sizes:0"}, error},
        {{"/sizes:2048"}, error},  // 2^31 bytes of one value would pass a 32-bit counter
        {{"/sizes:4096"}, error},
        {{"/sizes:1.5"}, error},
        {{"/sizes:-4"}, error},
        {{"/sizes:4,,8"}, error},
        {{"/sizes:4", "/sizes:8"}, error},
        {{"/repeat:2"}, options{.repeat = 2}},
        {{"/repeat:100", "/repeat:100"}, options{.repeat = 100}},
        {{"/repeat:1"}, error},
        {{"/repeat:0"}, error},
        {{"/repeat:101"}, error},
        {{"/repeat:"}, error},
        {{"/repeat:3", "/repeat:4"}, error},
        {{"/json"}, options{.format = json_switch}},
        {{"/json", "/full", "/json"}, options{.full_listing = true, .format = json_switch}},
        {{"/JSON", "json"}, options{}},
        {{"/csv", "/json"}, error},
        {{"/json", "/csv"}, error},
        {{"/help"}, options{.help = true}},
        {{"--help", "/atomic"}, options{.with_atomic = true, .help = true}},
        {{"-h"}, options{.help = true}},
        {{"--version"}, options{.version = true}},
        {{"/HELP", "-help", "--Help", "-v", "/version"}, options{}},  // not these: ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        if (c.expected) {
            EXPECT_EQ(parse_options(c.arguments), *c.expected);
        } else {
            EXPECT_THROW(parse_options(c.arguments), option_error);
        }
    }
}

TEST(ignored_switches, names_each_argument_that_looks_like_a_switch_and_the_nearest_one) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    } cases[] = {
        {{"/full", "/sizes:1", "/data:skewed", "--help", "extra", "full"}, {}},  // switches, and words
        {{"/jsno"}, {"ignored \"/jsno\" (did you mean /json?)"}},
        {{"/Fast", "/fats"}, {"ignored \"/Fast\" (did you mean /fast?)", "ignored \"/fats\" (did you mean /fast?)"}},
        {{"--json"}, {"ignored \"--json\" (did you mean /json?)"}},
        {{"/Data:skewed"}, {"ignored \"/Data:skewed\" (did you mean /data:skewed?)"}},
        {{"/repeat3"}, {"ignored \"/repeat3\" (did you mean /repeat:?)"}},
        {{"-v", "/x", "/something-else"}, {"ignored \"-v\"", "ignored \"/x\"", "ignored \"/something-else\""}},
        {{"/ful\x1b"}, {"ignored \"/ful\\x1b\" (did you mean /full?)"}},  // shown printable
    };
    for (const auto& c : cases) EXPECT_EQ(ignored_switches(c.arguments), c.lines) << testing::PrintToString(c.arguments);
}

TEST(parse_options, an_unknown_method_is_a_line_listing_the_labels) {
    try {
        (void)parse_options(std::vector<std::string>{"/methods:sse3,sse4"});
        FAIL() << "no error";
    } catch (const option_error& e) {
        EXPECT_STREQ(e.what(),
                     "unknown method \"sse4\"; known methods: reference, sequential, sse3, parallel/reference, "
                     "parallel/sequential, parallel/sse3, atomic, atomic 2, std::atomic, fast, parallel/fast, read, "
                     "parallel/read");
    }
}

TEST(parse_options, an_error_shows_control_bytes_of_the_argument_escaped) {
    // The message is one line on a terminal, whatever the argument holds.
    const struct {
        std::string argument;
        std::string message;
    } cases[] = {
        {"/data:a\nb", "unknown data shape \"a\\x0ab\"; known shapes: uniform, skewed, constant"},
        {"/threads:9\t9", "/threads: entries are whole numbers from 1 to 4096; \"9\\x099\" is not"},
        {"/methods:\x1b[2J", "unknown method \"\\x1b[2J\"; known methods: "},
        // One range for every wrong count of processes.
        {"/repeat:0", "/repeat: needs 2 to 100 processes; \"0\" is not"},
        {"/repeat:1", "/repeat: needs 2 to 100 processes; \"1\" is not"},
        {"/repeat:101", "/repeat: needs 2 to 100 processes; \"101\" is not"},
        {"/repeat:x\n", "/repeat: needs 2 to 100 processes; \"x\\x0a\" is not"},
    };
    for (const auto& c : cases) {
        try {
            (void)parse_options(std::vector<std::string>{c.argument});
            ADD_FAILURE() << "no error for " << c.argument;
        } catch (const option_error& e) {
            EXPECT_TRUE(std::string_view(e.what()).starts_with(c.message)) << e.what();
        }
    }
}

TEST(team_sizes, all_doubles_up_to_the_runtime_maximum) {
    const struct {
        int max_threads;
        std::vector<int> teams;
    } cases[] = {
        {1, {1}}, {2, {1, 2}}, {3, {1, 2, 3}}, {8, {1, 2, 4, 8}}, {15, {1, 2, 4, 8, 15}}, {16, {1, 2, 4, 8, 16}},
    };
    for (const auto& c : cases) EXPECT_EQ(team_sizes({.all = true}, c.max_threads), c.teams) << c.max_threads;
    EXPECT_EQ(team_sizes({.sizes = {3, 1}}, 15), (std::vector<int>{3, 1}));
}

}  // namespace
}  // namespace ostrivane
