/*
 * Pins the exact text of the reports, the parsing of switches and the handling of errors. Fake
 * methods that move a fake clock make every time predictable, so whole reports can be compared as
 * strings; real methods run on small buffers where only correctness matters. Other fakes miscount
 * one chosen round or remember which buffers they saw. The fakes keep their state in static
 * members, as the reports are given types and not objects, so a test that depends on such state
 * resets it before the run.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/options.hpp"
#include "driver/report.hpp"

namespace ostrivane {
namespace {

// Every count takes one second, so every mean is 1 and every listed time too.
struct one_second_clock {
    // Only differences between two readings matter, so the count is never reset between tests.
    static inline std::int64_t ticks = 0;
    static std::int64_t now() noexcept { return ticks; }
};

// The label is a template argument so that one body yields several distinct method types.
template <const char* Label>
struct one_second_method {
    static constexpr const char* label() { return Label; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
        // Moves the clock by one second, which makes a tick 100 ns. It counts the bytes properly
        // first, so that its rounds pass the check of the result.
        one_second_clock::ticks += 10'000'000;
    }
};

// Named arrays are needed because a string literal cannot be a template argument for a const char*
// parameter.
constexpr char first_label[] = "first";
constexpr char second_label[] = "second";
constexpr char extra_label[] = "extra";
using fake_always = method_list<one_second_method<first_label>, one_second_method<second_label>>;
using fake_atomic = method_list<one_second_method<extra_label>>;

// The 4 is the thread count to print, fixed here so that the text does not depend on the machine.
// The plan runs from 2048 down to 1024 bytes, that is 2048 / 2^20 = 0.00195312 Mb for the first
// header.
std::string tiny_report(const options& opts) {
    std::ostringstream out;
    write_report<fake_always, fake_atomic, one_second_clock>(out, opts, 4, size_plan{2048, 1024});
    return out.str();
}

// A full listing shows ten times per method, although the banner says 12 rounds. As every time is
// 1, the tests pin the number and the layout, not which rounds are listed.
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

// Terse output has no labels, so a reader knows a method only by its position within the size.
TEST(write_report, terse_layout) {
    EXPECT_EQ(tiny_report({.terse = true}), "4 12\n2048\n1\n1\n\n1024\n1\n1\n\n");
}

TEST(write_report, terse_full_listing_layout) {
    const std::string method = std::string("\n") + ten_ones + "\n";
    EXPECT_EQ(tiny_report({.full_listing = true, .terse = true}),
              "4 12\n2048\n" + method + method + "\n1024\n" + method + method + "\n");
}

// The readable form divides by 2^20, so 134217728 bytes print as 128Mb. It also begins with the
// newline that ends the banner's last line; the terse form has none, because the terse banner ends
// its own line.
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

// Times vary here, so the test only looks for the word that marks a wrong result.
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
    // The positional {true, true, true} sets the first three fields of options, so a field added
    // in front of them would change what that case expects.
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

TEST(write_banner, names_a_shape_other_than_uniform) {
    const struct {
        options opts;
        const char* text;
    } cases[] = {
        {{.shape = data_shape::uniform}, "Ostrivane, OpenMP max threads: 4\n rounds: 12"},
        {{.shape = data_shape::skewed}, "Ostrivane, OpenMP max threads: 4\n rounds: 12\n data: skewed"},
        {{.terse = true, .shape = data_shape::constant}, "4 12 constant\n"},
        {{.terse = true}, "4 12\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        write_banner(out, c.opts, 4);
        EXPECT_EQ(out.str(), c.text);
    }
}

// Splits at CRLF and demands one after every record, the last included. A comma or line break
// inside quotes is not handled, as the labels used here contain neither.
std::vector<std::string> csv_records(const std::string& text) {
    std::vector<std::string> records;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function returning void.
        // The break below then ends the loop, since end + 2 means nothing when no CRLF was found.
        EXPECT_NE(end, std::string::npos) << "record without CRLF at " << at;
        if (end == std::string::npos) break;
        records.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return records;
}

std::vector<std::string> fields_of(const std::string& record) {
    std::vector<std::string> fields;
    std::stringstream in(record);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    // getline yields no field after a closing comma, so "a,b," would give two fields. The empty
    // third one is added here, which keeps the column count right when the last value is blank.
    if (!record.empty() && record.back() == ',') fields.emplace_back();
    return fields;
}

TEST(write_csv_report, one_record_per_timed_round_in_run_order) {
    // The second set of options shows that the full and terse switches leave CSV records
    // unchanged.
    for (const options& opts : {options{.csv = true}, options{.full_listing = true, .terse = true, .csv = true}}) {
        std::ostringstream out;
        write_csv_report<fake_always, fake_atomic, one_second_clock>(out, opts, 4, size_plan{2048, 1024});
        const std::vector<std::string> records = csv_records(out.str());
        // One header, then 2 sizes of 2 methods with 12 rounds each, 49 records in all. Record 13
        // therefore opens the second method and record 48 is the last round of the smaller size.
        // The rate is size over seconds in GiB: 2048 / 2^30 = 1.90734863e-06.
        ASSERT_EQ(records.size(), 1u + 2 * 2 * 12);
        EXPECT_EQ(records[0], "size_bytes,method,threads,data,round,seconds,verified,gib_per_s");
        EXPECT_EQ(records[1], "2048,first,4,uniform,1,1,true,1.90734863e-06");
        EXPECT_EQ(records[13], "2048,second,4,uniform,1,1,true,1.90734863e-06");
        EXPECT_EQ(records[48], "1024,second,4,uniform,12,1,true,9.53674316e-07");
        for (std::size_t i = 1; i < records.size(); ++i) {
            const std::vector<std::string> f = fields_of(records[i]);
            ASSERT_EQ(f.size(), 8u) << records[i];
            // Rounds restart at 1 for each method: record 13 gives 12 % 12 + 1 = 1, and record 48
            // gives 47 % 12 + 1 = 12.
            EXPECT_EQ(f[4], std::to_string((i - 1) % 12 + 1));
        }
    }
}

// Counts right, except in the rounds it is told to get wrong.
struct sometimes_wrong {
    // Counts calls over the whole program, so a test must zero it before its run.
    static inline int calls = 0;
    static constexpr const char* label() { return "sometimes wrong"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
        // Call 0 is an untimed count ahead of the twelve timed rounds, so the call numbered 4 is
        // timed round 4, and the failure must show up in record 4.
        if (calls++ == 4) ++h[7];  // the fourth timed round
    }
};

TEST(write_csv_report, real_labels_and_failed_rounds_stay_valid_records) {
    sometimes_wrong::calls = 0;
    std::ostringstream out;
    // Both ends of the plan are equal, which gives a single size, and four methods of 12 rounds
    // follow the header.
    write_csv_report<method_list<sometimes_wrong>, atomic_methods>(out, {.with_atomic = true, .csv = true}, 3,
                                                                   size_plan{1 << 14, 1 << 14});
    const std::vector<std::string> records = csv_records(out.str());
    ASSERT_EQ(records.size(), 1u + 4 * 12);
    // The last field may be empty, which leaves room for a round without a rate. regex_match must
    // cover the whole record, so extra fields or quotes round a label would fail.
    const std::regex record("16384,(sometimes wrong|atomic|atomic 2|std::atomic),3,uniform,([1-9]|1[0-2]),"
                            "[0-9.e+-]+,(true|false),([0-9.e+-]+)?");
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_TRUE(std::regex_match(records[i], record)) << records[i];
        EXPECT_EQ(fields_of(records[i])[6], i == 4 ? "false" : "true") << records[i];
    }
    EXPECT_NE(out.str().find(",atomic 2,"), std::string::npos);
    EXPECT_NE(out.str().find(",std::atomic,"), std::string::npos);
}

// Remembers a digest of every buffer it counts.
struct buffer_recorder {
    static inline std::vector<std::uint64_t> seen;
    static constexpr const char* label() { return "recorder"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        // The digest depends on the order of the bytes as well as their values. Its unsigned
        // arithmetic wraps modulo 2^64, which is well defined.
        std::uint64_t digest = 1469598103934665603ull;
        for (const std::uint8_t* p = begin; p != end; ++p) {
            ++h[*p];
            digest = (digest ^ *p) * 1099511628211ull;
        }
        seen.push_back(digest);
    }
};

TEST(write_csv_report, counts_the_same_buffers_as_the_text_report) {
    for (data_shape shape : data_shapes) {
        SCOPED_TRACE(shape_name(shape));
        std::ostringstream text, csv;
        buffer_recorder::seen.clear();
        write_report<method_list<buffer_recorder, sequential_counter>, method_list<buffer_recorder>>(
            text, {.with_atomic = true, .shape = shape}, 2, size_plan{4096, 1024});
        // Copied before the clear, as the CSV run fills the same static vector.
        const std::vector<std::uint64_t> from_text = buffer_recorder::seen;
        buffer_recorder::seen.clear();
        write_csv_report<method_list<buffer_recorder, sequential_counter>, method_list<buffer_recorder>>(
            csv, {.with_atomic = true, .csv = true, .shape = shape}, 2, size_plan{4096, 1024});
        // Three sizes, two places in the method lists and 13 counts each, one of them untimed,
        // make 78. This also rules out two empty lists that would compare equal. The comparison
        // below covers the order of the buffers too.
        EXPECT_EQ(from_text.size(), 3u * 2 * 13);
        EXPECT_EQ(buffer_recorder::seen, from_text);
    }
}

TEST(write_report, every_shape_is_counted_exactly_by_every_method) {
    for (data_shape shape : data_shapes) {
        std::ostringstream out;
        write_report(out, {.with_atomic = true, .shape = shape}, 1, size_plan{1 << 16, 1 << 14});
        EXPECT_EQ(out.str().find("failed"), std::string::npos) << shape_name(shape) << "\n" << out.str();
    }
}

TEST(parse_options, data_shapes_and_their_errors) {
    struct shape_case {
        std::vector<std::string> arguments;
        data_shape shape;
        bool error;
    };
    // Repeating one shape is accepted, while naming two different ones is an error. Only the exact
    // lower-case prefix makes it a data switch: "/DATA:bogus" is ignored, but "/data:" with a
    // missing or misspelt shape throws.
    const shape_case cases[] = {
        {{}, data_shape::uniform, false},
        {{"/data:uniform"}, data_shape::uniform, false},
        {{"/data:skewed", "/csv"}, data_shape::skewed, false},
        {{"/data:constant", "/data:constant"}, data_shape::constant, false},
        {{"/DATA:bogus", "data:skewed"}, data_shape::uniform, false},  // not the switch: ignored
        {{"/data:"}, data_shape::uniform, true},
        {{"/data:Skewed"}, data_shape::uniform, true},
        {{"/data:skewed "}, data_shape::uniform, true},
        {{"/data:skewed", "/data:constant"}, data_shape::uniform, true},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // For the error cases the shape in the table is only a filler and is not compared.
        if (c.error) {
            EXPECT_THROW(parse_options(c.arguments), option_error);
        } else {
            EXPECT_EQ(parse_options(c.arguments).shape, c.shape);
        }
    }
    EXPECT_TRUE(parse_options(std::vector<std::string>{"/csv"}).csv);
    EXPECT_FALSE(parse_options(std::vector<std::string>{"/CSV", "/csv2"}).csv);
}

TEST(run_command_line, an_unknown_shape_is_one_line_naming_the_shapes_and_status_2) {
    std::ostringstream out, err;
    const std::vector<std::string> arguments{"/terse", "/data:noise"};
    EXPECT_EQ(run_command_line(arguments, out, err), 2);
    // Nothing may be written to the normal output, so the arguments have to be rejected before the
    // banner is printed.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "ostrivane: unknown data shape \"noise\"; known shapes: uniform, skewed, constant\n");
}

TEST(write_report, fast_rows_follow_every_other_row) {
    std::ostringstream out;
    // A single size makes each label appear once.
    write_report(out, {.with_atomic = true, .with_fast = true}, 2, size_plan{1 << 15, 1 << 15});
    std::vector<std::string> labels;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
        if (line.find(":\t") != std::string::npos) labels.push_back(line.substr(0, line.find(":\t")));
    const std::vector<std::string> want{"reference",     "sequential", "sse3",          "parallel/reference",
                                        "parallel/sequential", "parallel/sse3", "atomic", "atomic 2",
                                        "std::atomic",   "fast",       "parallel/fast", "read",
                                        "parallel/read"};
    EXPECT_EQ(labels, want);
    EXPECT_EQ(out.str().find("failed"), std::string::npos) << out.str();
}

TEST(timed_count, the_read_yardstick_is_timed_but_never_checked) {
    // The property must carry through parallel_counter, or the parallel form of the yardstick
    // would be checked as a histogram and reported as failed.
    static_assert(!result_is_checked<read_counter> && !result_is_checked<parallel_counter<read_counter>>);
    static_assert(result_is_checked<fast_counter> && result_is_checked<parallel_counter<fast_counter>>);
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    const test_buffer buffer = make_test_buffer(seed_engine, seed_distribution, 1 << 12);
    double slot = 0.0;
    // True means "not failed" here: what the yardstick leaves in the bins is no count of the
    // bytes, so there is nothing to compare.
    EXPECT_TRUE(timed_count<read_counter>(slot, buffer));
    EXPECT_TRUE(timed_count<parallel_counter<read_counter>>(slot, buffer));
    // The sum is kept as one increment per thread, so merging never overflows.
    byte_histogram h{};
    parallel_counter<read_counter>{}.count(buffer.data(), buffer.end(), h);
    std::int64_t total = 0;
    for (std::size_t b = 0; b < bin_count; ++b) total += h[b];
    EXPECT_GE(total, 1);
    // An upper bound and not an equality, because a team may have fewer threads than the maximum.
    EXPECT_LE(total, omp_get_max_threads());
}

}  // namespace
}  // namespace ostrivane
