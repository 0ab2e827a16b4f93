#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/formats.hpp"
#include "driver/options.hpp"
#include "driver/sizes.hpp"

namespace ostrivane {

void PrintTo(const run_plan& p, std::ostream* out) {
    *out << "{full " << p.style.full_listing << ", terse " << p.style.terse << ", cycles " << p.style.cycles << ", rank " << p.style.rank
         << ", format " << p.format << ", atomic " << p.with_atomic << ", fast " << p.with_fast << ", interleave "
         << p.interleave << ", methods " << testing::PrintToString(p.methods) << ", data "
         << p.source.switch_prefix << "\"" << p.source.value << "\", teams "
         << testing::PrintToString(p.teams ? p.teams->sizes : std::vector<int>{}) << (p.teams && p.teams->all ? " all" : "")
         << ", sizes " << testing::PrintToString(p.sizes.sizes) << (p.sizes_with_data ? " and the data's" : "") << ", repeat " << p.repeat << " "
         << testing::PrintToString(p.process_arguments) << ", help " << p.help << ", version " << p.version << "}";
}

namespace {

// These sizes in bytes, as a plan holds them.
size_plan bytes(std::vector<std::uint64_t> sizes) { return size_plan(std::move(sizes)); }

// These sizes in MiB, as a plan holds them.
size_plan mib(std::vector<std::uint64_t> sizes) {
    for (std::uint64_t& s : sizes) s <<= 20;
    return size_plan(std::move(sizes));
}

// "/file:" with this value.
data_choice file_choice(std::string value) { return {file_source::switch_prefix, std::move(value)}; }

TEST(parse_options, gives_the_whole_options_or_an_error) {
    const std::optional<run_plan> error = std::nullopt;
    const struct {
        std::vector<std::string> arguments;
        std::optional<run_plan> expected;
    } cases[] = {
        {{}, run_plan{}},
        {{"/full"}, run_plan{.style = {.full_listing = true}}},
        {{"/atomic"}, run_plan{.with_atomic = true}},
        {{"/terse"}, run_plan{.style = {.terse = true}}},
        {{"/csv"}, run_plan{.format = csv_switch}},
        {{"/fast"}, run_plan{.with_fast = true}},
        {{"/cycles"}, run_plan{.style = {.cycles = true}}},
        {{"/interleave"}, run_plan{.interleave = true}},
        {{"/rank", "/json"}, run_plan{.style = {.rank = true}, .format = json_switch}},
        {{"/FULL", "/Atomic", "/tersE", "/CSV", "/Fast"}, run_plan{}},  // miscased
        {{"-full", "full", "\\atomic", "//terse", "csv"}, run_plan{}},  // other leading characters
        {{"/ful", "/fulll", "/atomic ", " /terse", "/", "/csv2"}, run_plan{}},  // missing or extra characters
        {{"/terse", "/full", "/terse", "/atomic", "/full"},
         run_plan{.style = {true, true}, .with_atomic = true}},  // repeated, reordered
        {{"x", "/atomic", "--helpme"}, run_plan{.with_atomic = true}},  // others ignored
        {{"/fast", "/csv", "/full", "/atomic", "/terse", "/data:skewed"},
         run_plan{.style = {true, true}, .format = csv_switch, .with_atomic = true, .with_fast = true, .source = {.value = "skewed"}}},
        {{"/data:uniform"}, run_plan{}},
        {{"/data:skewed", "/csv"}, run_plan{.format = csv_switch, .source = {.value = "skewed"}}},
        {{"/data:constant", "/data:constant"}, run_plan{.source = {.value = "constant"}}},
        {{"/DATA:bogus", "data:skewed"}, run_plan{}},  // not the switch: ignored
        {{"/data:"}, error},
        {{"/data:Skewed"}, error},
        {{"/data:skewed "}, error},
        {{"/data:skewed", "/data:constant"}, error},
        {{"/file:data.bin"}, run_plan{.source = file_choice("data.bin")}},
        {{"/file:-", "/csv"}, run_plan{.format = csv_switch, .source = file_choice("-")}},
        {{"/file:my data, v2.bin"}, run_plan{.source = file_choice("my data, v2.bin")}},  // the rest of the argument, spaces and all
        {{"/file:/file:x"}, run_plan{.source = file_choice("/file:x")}},
        {{"/file:a", "/file:a"}, run_plan{.source = file_choice("a")}},
        {{"/FILE:a", "file:b"}, run_plan{}},  // not the switch: ignored
        {{"/file:"}, error},
        {{"/file:a", "/file:b"}, error},
        {{"/file:a", "/data:uniform"}, error},
        {{"/data:skewed", "/file:a"}, error},
        {{"/threads:1,2,4,8,15"}, run_plan{.teams = team_list{.sizes = {1, 2, 4, 8, 15}}}},
        {{"/threads:3,1,3"}, run_plan{.teams = team_list{.sizes = {3, 1}}}},  // in the order given, once
        {{"/threads:2,2"}, run_plan{.teams = team_list{.sizes = {2}}}},
        {{"/threads:all"}, run_plan{.teams = team_list{.all = true}}},
        {{"/threads:4096", "/threads:4096"}, run_plan{.teams = team_list{.sizes = {4096}}}},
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
        {{"/methods:sse3,fast,parallel/fast"}, run_plan{.methods = {"sse3", "fast", "parallel/fast"}}},
        {{"/methods:parallel/fast,sse3,sse3"}, run_plan{.methods = {"sse3", "parallel/fast"}}},  // run order, once
        {{"/methods:atomic 2,std::atomic", "/methods:std::atomic,atomic 2"},
         run_plan{.methods = {"atomic 2", "std::atomic"}}},  // the same rows
        {{"/methods:"}, error},
        {{"/methods:sse3,"}, error},
        {{"/methods:SSE3"}, error},
        {{"/methods:sse4"}, error},
        {{"/methods:sse3", "/methods:fast"}, error},
        {{"/sizes:128,4"}, run_plan{.sizes = mib({128, 4})}},
        {{"/sizes:1,2047,64,64"}, run_plan{.sizes = mib({2047, 64, 1})}},  // largest first, once
        {{"/sizes:"}, error},
        {{"/sizes:0"}, error},
        {{"/sizes:2048"}, error},  // 2^31 bytes of one value would pass a 32-bit counter
        {{"/sizes:4096"}, error},
        {{"/sizes:1.5"}, error},
        {{"/sizes:-4"}, error},
        {{"/sizes:4,,8"}, error},
        {{"/sizes:4", "/sizes:8"}, error},
        // Units: bytes, KiB, MiB and GiB, each in two spellings, exactly so.
        {{"/sizes:256K,4K,1M,128M"}, run_plan{.sizes = bytes({128 << 20, 1 << 20, 256 << 10, 4 << 10})}},
        {{"/sizes:1B"}, run_plan{.sizes = bytes({1})}},
        {{"/sizes:100B,100"}, run_plan{.sizes = bytes({100 << 20, 100})}},  // a plain number is MiB
        {{"/sizes:1MiB,1024K,1048576B,1,1024KiB"}, run_plan{.sizes = bytes({1 << 20})}},  // one size, once
        {{"/sizes:1G,1GiB"}, run_plan{.sizes = bytes({1 << 30})}},
        {{"/sizes:4K", "/sizes:4096B"}, run_plan{.sizes = bytes({4096})}},  // two spellings of one list
        // The largest below 2 GiB in every unit, and the first past it.
        {{"/sizes:2047M,2097151K,2147483647B"},
         run_plan{.sizes = bytes({2147483647, std::uint64_t{2097151} << 10, std::uint64_t{2047} << 20})}},
        {{"/sizes:2147483648B"}, error},
        {{"/sizes:2097152K"}, error},
        {{"/sizes:2G"}, error},
        {{"/sizes:99999999999999999999999B"}, error},
        {{"/sizes:0B"}, error},
        {{"/sizes:0K"}, error},
        {{"/sizes:4k"}, error},
        {{"/sizes:4m"}, error},
        {{"/sizes:4KB"}, error},
        {{"/sizes:4 K"}, error},
        {{"/sizes:K"}, error},
        {{"/sizes:1.5M"}, error},
        {{"/sizes:4Kib"}, error},
        // The file's own size, alone or among others, only with a file.
        {{"/sizes:file", "/file:a"},
         run_plan{.source = file_choice("a"), .sizes = bytes({}), .sizes_with_data = true}},
        {{"/file:a", "/sizes:4K,file,4K"},
         run_plan{.source = file_choice("a"), .sizes = bytes({4096}), .sizes_with_data = true}},
        {{"/sizes:file"}, error},
        {{"/sizes:file", "/data:skewed"}, error},
        {{"/sizes:FILE", "/file:a"}, error},
        {{"/repeat:2"}, run_plan{.repeat = 2, .process_arguments = {"/json"}}},
        {{"/repeat:100", "/repeat:100"}, run_plan{.repeat = 100, .process_arguments = {"/json"}}},
        {{"/repeat:1"}, error},
        {{"/repeat:0"}, error},
        {{"/repeat:101"}, error},
        {{"/repeat:"}, error},
        {{"/repeat:3", "/repeat:4"}, error},
        {{"/json"}, run_plan{.format = json_switch}},
        {{"/json", "/full", "/json"}, run_plan{.style = {.full_listing = true}, .format = json_switch}},
        {{"/JSON", "json"}, run_plan{}},
        {{"/csv", "/json"}, error},
        {{"/json", "/csv"}, error},
        {{"/help"}, run_plan{.help = true}},
        {{"--help", "/atomic"}, run_plan{.with_atomic = true, .help = true}},
        {{"-h"}, run_plan{.help = true}},
        {{"--version"}, run_plan{.version = true}},
        {{"/HELP", "-help", "--Help", "-v", "/version"}, run_plan{}},  // not these: ignored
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

// Every switch of the table, and every name of it, is read into the plan:
// one that a new switch adds to the table without its use, or the other way
// round, fails here.
TEST(command_switches, each_name_changes_the_plan_and_is_no_ignored_argument) {
    // An argument of each switch with a value it accepts.
    const std::map<std::string_view, std::string> given = {
        {"/full", "/full"},           {"/atomic", "/atomic"},       {"/terse", "/terse"},
        {"/fast", "/fast"},           {"/cycles", "/cycles"},       {"/interleave", "/interleave"},
        {"/rank", "/rank"},           {"/csv", "/csv"},             {"/json", "/json"},
        {"/data:", "/data:skewed"},   {"/file:", "/file:a.bin"},    {"/threads:", "/threads:2"},
        {"/methods:", "/methods:sse3"}, {"/sizes:", "/sizes:4K"},   {"/repeat:", "/repeat:2"},
        {"/help", "/help"},           {"--help", "--help"},         {"-h", "-h"},
        {"--version", "--version"},
    };
    std::set<std::string_view> named;
    for (const command_switch& s : command_switches())
        for (const std::string_view name : {s.name, s.aliases[0], s.aliases[1]}) {
            if (name.empty()) continue;
            SCOPED_TRACE(std::string(name));
            EXPECT_TRUE(named.insert(name).second) << "named twice";
            const auto example = given.find(name);
            ASSERT_NE(example, given.end()) << "a switch this test does not know";
            const std::vector<std::string> arguments{example->second};
            EXPECT_NE(parse_options(arguments), run_plan{});
            EXPECT_TRUE(is_switch(example->second));
            EXPECT_TRUE(ignored_switches(arguments).empty());
        }
    EXPECT_EQ(named.size(), given.size()) << "a switch this test knows is missing from the table";
}

TEST(memory_for_data, leaves_room_for_the_largest_buffer_and_for_one_as_large_as_the_data) {
    const struct {
        std::uint64_t available;
        std::vector<std::uint64_t> sizes;
        bool data_size;
        std::uint64_t expected;
    } cases[] = {
        {1000, {300, 100}, false, 700},
        {1000, {300, 100}, true, 350},  // the data and a buffer as large: each half of the rest
        {1000, {}, true, 500},          // "/sizes:file" alone
        {1000, {1000}, false, 0},
        {200, {300}, false, 0},  // less than the buffer: nothing, not a wrapped number
        {201, {}, true, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(memory_for_data(c.available, size_plan(c.sizes), c.data_size), c.expected)
            << c.available << (c.data_size ? " with the data's size" : "");
}

TEST(sizes_for_data, puts_the_datas_own_size_among_the_others_or_refuses_it) {
    const size_plan sizes(std::vector<std::uint64_t>{8192, 4096});
    const struct {
        bool data_size;
        data_extent extent;
        std::optional<std::vector<std::uint64_t>> sizes;  // none: refused
    } cases[] = {
        {false, {}, std::vector<std::uint64_t>{8192, 4096}},  // not asked: as they were
        {false, {5000, false, true}, std::vector<std::uint64_t>{8192, 4096}},
        {true, {5000}, std::vector<std::uint64_t>{8192, 5000, 4096}},
        {true, {4096}, std::vector<std::uint64_t>{8192, 4096}},  // a size given already, once
        {true, {1}, std::vector<std::uint64_t>{8192, 4096, 1}},
        {true, {largest_buffer_bytes}, std::vector<std::uint64_t>{largest_buffer_bytes, 8192, 4096}},
        {true, {largest_buffer_bytes + 1}, std::nullopt},
        {true, {largest_buffer_bytes + 1, true}, std::nullopt},  // a stream longer than the largest buffer
        {true, {}, std::nullopt},                               // data without a size of its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.extent.bytes) + (c.data_size ? " asked" : ""));
        if (c.sizes) {
            EXPECT_EQ(sizes_for_data(sizes, c.data_size, c.extent).sizes, *c.sizes);
        } else {
            EXPECT_THROW((void)sizes_for_data(sizes, c.data_size, c.extent), data_switch_error);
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

TEST(process_arguments, drop_the_repeat_and_the_format_and_ask_for_json) {
    const struct {
        std::vector<std::string> given, each;
    } cases[] = {
        {{"/repeat:3"}, {"/json"}},
        {{"/csv", "/repeat:5", "/sizes:1", "/fast"}, {"/sizes:1", "/fast", "/json"}},
        {{"/json", "/full", "/terse", "/file:/a b,c"}, {"/full", "/terse", "/file:/a b,c", "/json"}},
        // Ignored arguments stay with the parent, which says so once.
        {{"/jsno", "x", "/sizes:1", "--json"}, {"/sizes:1", "/json"}},
    };
    for (const auto& c : cases) EXPECT_EQ(process_arguments(c.given), c.each);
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
