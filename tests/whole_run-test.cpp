#include <gtest/gtest.h>

#include <omp.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/options.hpp"
#include "driver/run_estimate.hpp"
#include "driver/whole_run.hpp"
#include "method_table.hpp"
#include "scripted_method.hpp"
#include "instruments/thread_states.hpp"

namespace ostrivane {
namespace {

// Every count takes one second, so every mean is 1 and every listed time too.
struct one_second_clock {
    static inline std::int64_t ticks = 0;
    static std::int64_t now() noexcept { return ticks; }
};

template <const char* Label>
struct one_second_method {
    static constexpr std::string_view label() noexcept { return Label; }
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

// The data `plan` chooses, opened as the program opens it.
opened_data data_of(const run_plan& plan) {
    return open_data(plan.source, {.most_bytes = data_bytes_used(plan.sizes)});
}

// `plan` with these sizes.
run_plan sized(run_plan plan, size_plan sizes) {
    plan.sizes = std::move(sizes);
    return plan;
}

std::string tiny_report(const run_plan& given) {
    // A steady core: a neighbour of the test machine's cannot mark a row.
    const core_probe_override steady({.clock_ghz = 3, .vector_per_cycle = 4, .scalar_per_cycle = 5});
    std::ostringstream out;
    const run_plan plan = sized(given, size_plan{2048, 1024});
    run_whole_plan<fake_always, fake_atomic, one_second_clock>(out, plan, 4, data_of(plan));
    return out.str();
}

constexpr const char* ten_ones = "1, 1, 1, 1, 1, 1, 1, 1, 1, 1\n";

TEST(run_whole_plan, default_layout) {
    EXPECT_EQ(tiny_report({}),
              "Ostrivane, OpenMP max threads: 4\n rounds: 12"
              "\n string size: 2Kb\nfirst:\t1\nsecond:\t1\n\n"
              "\n string size: 1Kb\nfirst:\t1\nsecond:\t1\n\n");
}

TEST(run_whole_plan, atomic_rows_follow_the_others) {
    EXPECT_EQ(tiny_report({.with_atomic = true}),
              "Ostrivane, OpenMP max threads: 4\n rounds: 12"
              "\n string size: 2Kb\nfirst:\t1\nsecond:\t1\nextra:\t1\n\n"
              "\n string size: 1Kb\nfirst:\t1\nsecond:\t1\nextra:\t1\n\n");
}

TEST(run_whole_plan, full_listing_layout) {
    const std::string block = std::string("first:\t\n") + ten_ones + "\nsecond:\t\n" + ten_ones + "\n\n";
    EXPECT_EQ(tiny_report({.style = {.full_listing = true}}),
              "Ostrivane, OpenMP max threads: 4\n rounds: 12\n string size: 2Kb\n" + block +
                  "\n string size: 1Kb\n" + block);
}

TEST(run_whole_plan, terse_layout) {
    EXPECT_EQ(tiny_report({.style = {.terse = true}}), "4 12\n2048\n1\n1\n\n1024\n1\n1\n\n");
}

TEST(run_whole_plan, terse_full_listing_layout) {
    const std::string method = std::string("\n") + ten_ones + "\n";
    EXPECT_EQ(tiny_report({.style = {.terse = true, .full_listing = true}}),
              "4 12\n2048\n" + method + method + "\n1024\n" + method + method + "\n");
}

std::vector<std::string> csv_records(const std::string& text) {
    std::vector<std::string> records;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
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
    if (!record.empty() && record.back() == ',') fields.emplace_back();
    return fields;
}

// A neighbour takes half of the vector units while the row between
// `arriving` and `leaving` counts: it comes during the last round of the row
// before (so that row's probes see it only after) and goes during the
// warm-up of the row after (whose probes see it only before).
const core_reading whole_core{.clock_ghz = 3, .vector_per_cycle = 4, .scalar_per_cycle = 5};
const core_reading shared_core{.clock_ghz = 3, .vector_per_cycle = 2, .scalar_per_cycle = 5};
core_probe_override* neighbour = nullptr;

template <const char* Label, bool Arrives>
struct neighbour_method {
    static inline int calls = 0;
    static constexpr std::string_view label() noexcept { return Label; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        one_second_method<Label>{}.count(begin, end, h);
        const int call = calls++ % buffers_per_series;  // 0: the warm-up
        if (Arrives && call == buffers_per_series - 1) neighbour->change(shared_core);
        if (!Arrives && call == 0) neighbour->change(whole_core);
    }
};
using arriving = method_list<neighbour_method<first_label, true>, one_second_method<second_label>>;
using leaving = method_list<neighbour_method<extra_label, false>>;

// The report of a run whose "second" rows counted on a shared core.
std::string report_with_a_neighbour(run_plan plan) {
    core_probe_override steady(whole_core);
    neighbour = &steady;
    plan = sized(plan, size_plan{2048, 1024});
    plan.with_atomic = true;
    std::ostringstream out;
    run_whole_plan<arriving, leaving, one_second_clock>(out, plan, 4, data_of(plan));
    neighbour = nullptr;
    return out.str();
}

TEST(run_whole_plan, a_row_on_a_shared_core_keeps_the_layouts_of_old_and_is_marked_in_the_others) {
    // Byte for byte as ever, without a mark.
    const std::string block = "first:\t1\nsecond:\t1\nextra:\t1\n\n";
    EXPECT_EQ(report_with_a_neighbour({}), "Ostrivane, OpenMP max threads: 4\n rounds: 12\n string size: 2Kb\n" + block +
                                               "\n string size: 1Kb\n" + block);
    const std::string listed = std::string("first:\t\n") + ten_ones + "\nsecond:\t\n" + ten_ones + "\nextra:\t\n" +
                               ten_ones + "\n\n";
    EXPECT_EQ(report_with_a_neighbour({.style = {.full_listing = true}}),
              "Ostrivane, OpenMP max threads: 4\n rounds: 12\n string size: 2Kb\n" + listed + "\n string size: 1Kb\n" +
                  listed);
    EXPECT_EQ(report_with_a_neighbour({.style = {.terse = true}}), "4 12\n2048\n1\n1\n1\n\n1024\n1\n1\n1\n\n");

    // Marked where the switches of this program's own ask for the share.
    const std::string cycles = report_with_a_neighbour({.style = {.cycles = true}});
    EXPECT_NE(cycles.find("\nfirst:\t1 (1.46484e+06 cycles/byte at 3 GHz; core share 4 vector, 5 scalar; 1 count a round)\n"), std::string::npos) << cycles;
    EXPECT_NE(cycles.find("\nsecond:\t1 shared core (1.46484e+06 cycles/byte at 3 GHz; core share 2 vector, 5 scalar; 1 count a round)\n"),
              std::string::npos)
        << cycles;
    EXPECT_NE(cycles.find("\nextra:\t1 (2.92969e+06 cycles/byte at 3 GHz; core share 4 vector, 5 scalar; 1 count a round)\n"), std::string::npos) << cycles;
    EXPECT_NE(cycles.find("\n best core share: 4 "), std::string::npos) << cycles;
    const std::string ranked = report_with_a_neighbour({.style = {.rank = true}});
    for (const std::string_view line : {"\nfirst:\t1 (", "\nsecond:\t1 (", "\nextra:\t1 ("}) {
        const std::size_t at = ranked.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        const std::string whole_line = ranked.substr(at + 1, ranked.find('\n', at + 1) - at - 1);
        EXPECT_EQ(whole_line.ends_with(" shared core"), line == std::string_view("\nsecond:\t1 (")) << whole_line;
    }

    // Every CSV record states its row's share, and whether it marked the row.
    const std::vector<std::string> records = csv_records(report_with_a_neighbour({.format = csv_switch}));
    ASSERT_EQ(records.size(), 1u + 2 * 3 * 12);
    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::vector<std::string> f = fields_of(records[i]);
        ASSERT_EQ(f.size(), 12u) << records[i];
        EXPECT_EQ(f[9], f[1] == "second" ? "2" : "4") << records[i];
        EXPECT_EQ(f[10], f[1] == "second" ? "true" : "false") << records[i];
    }
    // So does every JSON round, with the reference in the context.
    const nlohmann::json doc = nlohmann::json::parse(report_with_a_neighbour({.format = json_switch}));
    EXPECT_EQ(doc.at("context").at("ostrivane_core_share_best").at("vector"), 4.0);
    int iterations = 0;
    for (const nlohmann::json& b : doc.at("benchmarks")) {
        if (b.at("run_type") != "iteration") continue;
        ++iterations;
        const bool second = b.at("run_name").get<std::string>().starts_with("second/");
        EXPECT_EQ(b.at("ostrivane_core_share"), second ? 2.0 : 4.0) << b.dump();
        EXPECT_EQ(b.at("ostrivane_scalar_share"), 5.0) << b.dump();
        EXPECT_EQ(b.at("ostrivane_shared_core"), second) << b.dump();
        EXPECT_EQ(b.at("ostrivane_clock_ghz"), 3.0) << b.dump();
    }
    EXPECT_EQ(iterations, 2 * 3 * 12);
}

TEST(write_csv_report, one_record_per_timed_round_in_run_order) {
    for (const run_plan& given : {run_plan{.format = csv_switch},
                                  run_plan{.style = {.terse = true, .full_listing = true}, .format = csv_switch}}) {
        std::ostringstream out;
        const run_plan plan = sized(given, size_plan{2048, 1024});
        run_whole_plan<fake_always, fake_atomic, one_second_clock>(out, plan, 4, data_of(plan));
        const std::vector<std::string> records = csv_records(out.str());
        ASSERT_EQ(records.size(), 1u + 2 * 2 * 12);
        EXPECT_EQ(records[0], "size_bytes,method,threads,data,round,seconds,verified,gib_per_s,cycles_per_byte,core_share,shared_core,iterations");
        // The threads that counted: one, for methods on the calling thread;
        // the cycles per byte are the clock's, which the machine gives.
        EXPECT_TRUE(records[1].starts_with("2048,first,1,uniform,1,1,true,1.90734863e-06,")) << records[1];
        EXPECT_TRUE(records[13].starts_with("2048,second,1,uniform,1,1,true,1.90734863e-06,")) << records[13];
        EXPECT_TRUE(records[48].starts_with("1024,second,1,uniform,12,1,true,9.53674316e-07,")) << records[48];
        for (std::size_t i = 1; i < records.size(); ++i) {
            const std::vector<std::string> f = fields_of(records[i]);
            ASSERT_EQ(f.size(), 12u) << records[i];
            EXPECT_EQ(f[4], std::to_string((i - 1) % 12 + 1));
            // One second of a clock of a few GHz over the buffer's bytes.
            if (core_probe_available) {
                const double per_byte = std::stod(f[8]) * std::stod(f[0]);
                EXPECT_GT(per_byte, 0.2e9) << records[i];
                EXPECT_LT(per_byte, 10e9) << records[i];
            }
        }
    }
}

// Counts right, except in the rounds it is told to get wrong.
struct sometimes_wrong {
    static inline int calls = 0;
    static constexpr std::string_view label() noexcept { return "sometimes wrong"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
        if (calls++ == 4) ++h[7];  // the fourth timed round
    }
};

TEST(write_csv_report, real_labels_and_failed_rounds_stay_valid_records) {
    sometimes_wrong::calls = 0;
    std::ostringstream out;
    const run_plan plan{.format = csv_switch, .with_atomic = true, .sizes = size_plan{1 << 14, 1 << 14}};
    // One count a round, so that the fourth count is the fourth round's.
    run_whole_plan<method_list<sometimes_wrong>, atomic_methods, one_count_clock>(out, plan, 3, data_of(plan));
    const std::vector<std::string> records = csv_records(out.str());
    ASSERT_EQ(records.size(), 1u + 4 * 12);
    const std::regex record("16384,(sometimes wrong|atomic|atomic 2|std::atomic),[0-9]+,uniform,([1-9]|1[0-2]),"
                            "[0-9.e+-]+,(true|false),([0-9.e+-]+)?,([0-9.e+-]+)?,([0-9.e+-]+)?,(true|false)?,1");
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_TRUE(std::regex_match(records[i], record)) << records[i];
        // The team that really counted: the runtime's whole team here.
        EXPECT_EQ(fields_of(records[i])[2], i <= 12 ? "1" : std::to_string(omp_get_max_threads())) << records[i];
        EXPECT_EQ(fields_of(records[i])[6], i == 4 ? "false" : "true") << records[i];
    }
    EXPECT_NE(out.str().find(",atomic 2,"), std::string::npos);
    EXPECT_NE(out.str().find(",std::atomic,"), std::string::npos);
}

TEST(run_whole_plan, tells_which_rows_had_failed_rounds_in_every_format) {
    for (const std::string_view format : {std::string_view(), csv_switch, json_switch}) {
        sometimes_wrong::calls = 0;
        std::ostringstream out;
        const run_plan plan{.format = format, .sizes = size_plan{1 << 21, 1 << 20}};
        const run_results results =
            run_whole_plan<method_list<sometimes_wrong, sequential_counter>, method_list<>>(out, plan, 3, data_of(plan));
        EXPECT_EQ(failed_rounds(results), 1u);
        EXPECT_EQ(failed_rounds_summary(results), "1 round failed the check: sometimes wrong at 2 MiB (1)");
    }
    std::ostringstream out;
    const run_plan plan =
        sized(parse_options(std::vector<std::string>{"/threads:1,2", "/methods:sse3"}), size_plan{1 << 16, 1 << 16});
    const run_results none = run_whole_plan(out, plan, omp_get_max_threads(), data_of(plan));
    EXPECT_EQ(failed_rounds(none), 0u);
}

TEST(failed_rounds, names_each_row_with_its_size_and_team_when_teams_vary) {
    run_results results;
    const auto row = [&](const char* label, std::uint64_t size, int team, int failed) {
        result_row r{.size = size, .label = label, .team = team};
        for (int k = 0; k < rounds; ++k) r.rounds.push_back({.round = k, .verified = k >= failed});
        r.rounds.push_back({.round = 0, .verified = false, .checked = false});  // no check: no failure
        results.rows.push_back(std::move(r));
    };
    for (const int team : {1, 4}) {
        row("sse3", 128 << 20, team, team == 4 ? 2 : 0);
        row("fast", 12345, team, 12);
    }
    EXPECT_EQ(failed_rounds(results), 26u);
    EXPECT_EQ(failed_rounds_summary(results),
              "26 rounds failed the check: fast at 12345 bytes on 1 thread (12), sse3 at 128 MiB on 4 threads (2), "
              "fast at 12345 bytes on 4 threads (12)");
    results.rows.resize(2);  // one team: not named
    EXPECT_EQ(failed_rounds_summary(results), "12 rounds failed the check: fast at 12345 bytes (12)");
}

// Remembers a digest of every buffer it counts.
struct buffer_recorder {
    static inline std::vector<std::uint64_t> seen;
    static constexpr std::string_view label() noexcept { return "recorder"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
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
        // One count a round, so that the log holds each buffer once.
        run_plan plan{.with_atomic = true, .source = {.value = std::string(shape_name(shape))}, .sizes = size_plan{4096, 1024}};
        run_whole_plan<method_list<buffer_recorder, sequential_counter>, method_list<buffer_recorder>, one_count_clock>(text, plan, 2,
                                                                                                      data_of(plan));
        const std::vector<std::uint64_t> from_text = buffer_recorder::seen;
        buffer_recorder::seen.clear();
        plan.format = csv_switch;
        run_whole_plan<method_list<buffer_recorder, sequential_counter>, method_list<buffer_recorder>, one_count_clock>(csv, plan, 2,
                                                                                                      data_of(plan));
        EXPECT_EQ(from_text.size(), 3u * 2 * 13);
        EXPECT_EQ(buffer_recorder::seen, from_text);
    }
}

// One run of every method of the list on tiny buffers for each data shape,
// made once for the tests that read it: these runs take most of this file's
// time. CTest runs the suite as one test, so that the runs are shared.
class real_methods : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const run_plan plan{.with_atomic = true, .with_fast = true, .sizes = size_plan{1 << 16, 1 << 12}};
        for (data_shape shape : data_shapes) {
            std::ostringstream out;
            run_plan shaped = plan;
            shaped.source.value = shape_name(shape);
            run_whole_plan(out, shaped, 2, data_of(shaped));
            reports.push_back(out.str());
        }
        // Real-looking bytes: long runs of zeros, as in executables, and text.
        std::string bytes(40'000, '\0');
        for (int i = 0; i < 700; ++i) bytes += "Counting stays exact on text, line " + std::to_string(i) + ".\n";
        bytes += std::string(30'000, '\0');
        const std::string path = std::filesystem::temp_directory_path() / ("ostrivane-real-" + std::to_string(getpid()));
        std::ofstream(path, std::ios::binary) << bytes;
        {
            const file_source source(path, data_bytes_used(plan.sizes));
            std::ostringstream out;
            run_whole_plan(out, plan, 2, {nullptr, source_ref(source), source.naming()});
            reports.push_back(out.str());
        }
        std::filesystem::remove(path);
    }
    static inline std::vector<std::string> reports;  // one per shape, then the file's
};

TEST_F(real_methods, count_every_shape_and_a_file_exactly_down_to_the_smallest_buffer) {
    ASSERT_EQ(reports.size(), std::size(data_shapes) + 1);
    for (const std::string& report : reports) EXPECT_EQ(report.find("failed"), std::string::npos) << report;
}

// The method labels of a text report's rows, in order.
std::vector<std::string> labels_in(const std::string& report) {
    std::vector<std::string> labels;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.find(":\t") != std::string::npos) labels.push_back(line.substr(0, line.find(":\t")));
    return labels;
}

TEST_F(real_methods, run_in_the_list_order_with_the_fast_rows_last) {
    const std::vector<std::string> want = run_order_labels();
    for (const std::string& report : reports) {
        const std::vector<std::string> labels = labels_in(report);
        ASSERT_EQ(labels.size(), 5 * want.size()) << report;
        for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i], want[i % want.size()]) << i;
    }
    EXPECT_EQ(std::string_view(fast_counter::label()), "fast");
    EXPECT_EQ(want.end()[-4], "fast");  // the four "/fast" rows come after every other
}

// Restores the runtime's team after a test that runs under "/threads:".
struct team_restorer {
    int threads = omp_get_max_threads();
    ~team_restorer() { omp_set_num_threads(threads); }
};

TEST(run_whole_plan, a_team_list_runs_the_whole_plan_once_per_team) {
    const team_restorer restore;
    const std::vector<std::string> arguments{"/threads:1,3", "/methods:sse3,parallel/sse3"};
    run_plan plan = sized(parse_options(arguments), size_plan{1 << 16, 1 << 15});
    std::ostringstream text;
    run_whole_plan(text, plan, omp_get_max_threads(), data_of(plan));
    EXPECT_EQ(text.str().find("failed"), std::string::npos) << text.str();
    std::vector<std::string> banners;
    std::istringstream in(text.str());
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Ostrivane,")) banners.push_back(line);
    EXPECT_EQ(banners, (std::vector<std::string>{"Ostrivane, OpenMP max threads: 1", "Ostrivane, OpenMP max threads: 3"}));
    std::vector<std::string> want;
    for (int block = 0; block < 2 * 2; ++block) want.insert(want.end(), {"sse3", "parallel/sse3"});  // 2 teams, 2 sizes
    EXPECT_EQ(labels_in(text.str()), want);
    EXPECT_EQ(omp_get_max_threads(), restore.threads) << "the runtime's team is restored";

    plan.format = csv_switch;
    std::ostringstream csv;
    run_whole_plan(csv, plan, omp_get_max_threads(), data_of(plan));
    const std::vector<std::string> records = csv_records(csv.str());
    ASSERT_EQ(records.size(), 1u + 2 * 2 * 2 * 12) << "one header for both teams";
    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::vector<std::string> f = fields_of(records[i]);
        const bool second_team = i > 2 * 2 * 12;
        EXPECT_EQ(f[2], f[1] == "sse3" || !second_team ? "1" : "3") << records[i];
        EXPECT_EQ(f[6], "true") << records[i];
    }
}

// Remembers the size of every buffer it counts and the team it was counted
// under.
template <const char* Label>
struct probe_recorder {
    static inline std::vector<std::pair<std::size_t, int>> seen;
    static constexpr std::string_view label() noexcept { return Label; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
        seen.emplace_back(static_cast<std::size_t>(end - begin), omp_get_max_threads());
    }
};

constexpr char plain_label[] = "plain";
constexpr char shared_label[] = "shared";
using plain_rows = method_list<probe_recorder<plain_label>>;
using shared_rows = method_list<probe_recorder<shared_label>>;

TEST(estimated_run_length, probes_only_a_plan_that_may_be_long_one_round_per_row_and_team) {
    const team_restorer restore;
    const std::uint64_t mib = std::uint64_t{1} << 20;
    const struct {
        const char* name;
        run_plan plan;
        std::vector<std::pair<std::size_t, int>> plain, shared;  // the probe's counts
    } cases[] = {
        {"the default plan", {}, {}, {}},
        {"four times its bytes", {.sizes = size_plan{std::vector<std::uint64_t>{1008 * mib}}}, {}, {}},
        // One buffer of the smaller of the smallest size and 16 MiB per row.
        {"more than that",
         {.sizes = size_plan{std::vector<std::uint64_t>{1009 * mib}}},
         {{16 * mib, restore.threads}},
         {}},
        {"a shared-counter row, however small",
         {.with_atomic = true, .sizes = size_plan{8192, 4096}},
         {{8192, restore.threads}},
         {{8192, restore.threads}}},
        // Not below a MiB where the run has larger sizes: a byte's round is
        // all fixed costs, which scaled by the bytes would pass for hours.
        {"sizes down to a byte",
         {.with_atomic = true, .sizes = size_plan{std::vector<std::uint64_t>{64 * mib, 4096, 1}}},
         {{mib, restore.threads}},
         {{mib, restore.threads}}},
        // The last team first, so that the first team's rounds are noted last.
        {"each team",
         {.with_atomic = true, .teams = team_list{.sizes = {1, 2}}, .sizes = size_plan{4096, 4096}},
         {{4096, 2}, {4096, 1}},
         {{4096, 2}, {4096, 1}}},
    };
    for (const auto& c : cases) {
        probe_recorder<plain_label>::seen.clear();
        probe_recorder<shared_label>::seen.clear();
        const generator_source source;
        const auto length =
            estimated_run_length<plain_rows, shared_rows, method_list<>>(c.plan, restore.threads, source_ref(source));
        EXPECT_EQ(length.has_value(), !c.plain.empty()) << c.name;
        if (length) {
            EXPECT_GT(length->count(), 0) << c.name;
        }
        EXPECT_EQ(probe_recorder<plain_label>::seen, c.plain) << c.name;
        EXPECT_EQ(probe_recorder<shared_label>::seen, c.shared) << c.name;
        EXPECT_EQ(omp_get_max_threads(), restore.threads) << c.name << ": the runtime's team is restored";
    }
}

TEST(run_whole_plan, named_rows_run_without_their_switch_in_run_order) {
    const std::vector<std::string> arguments{"/methods:read,std::atomic,reference"};
    std::ostringstream out;
    const run_plan plan = sized(parse_options(arguments), size_plan{1 << 14, 1 << 14});
    run_whole_plan(out, plan, 2, data_of(plan));
    EXPECT_EQ(labels_in(out.str()), (std::vector<std::string>{"reference", "std::atomic", "read"}));
}

// Pages with an inaccessible page on each side, so that a read just before
// or just after them faults.
class guarded_pages {
public:
    explicit guarded_pages(std::size_t pages) : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))), pages_(pages) {
        void* p = mmap(nullptr, (pages + 2) * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<std::uint8_t*>(p);
        mprotect(base_, page_, PROT_NONE);
        mprotect(base_ + (pages + 1) * page_, page_, PROT_NONE);
    }
    ~guarded_pages() { munmap(base_, (pages_ + 2) * page_); }
    guarded_pages(const guarded_pages&) = delete;
    guarded_pages& operator=(const guarded_pages&) = delete;

    std::uint8_t* begin() const noexcept { return base_ + page_; }
    std::uint8_t* end() const noexcept { return begin() + pages_ * page_; }

private:
    std::size_t page_, pages_;
    std::uint8_t* base_ = nullptr;
};

TEST(every_method, reads_nothing_outside_its_range) {
    // Longer than the fast kernel's 64 KiB between looks for a dominant value,
    // so that its packed chunks run too.
    const guarded_pages pages(24);
    constexpr std::uint8_t outside = 0xEE;  // never inside a range
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
    for (std::size_t n : {127u, 4095u, 4096u, 65'536u + 4096u + 37u}) lengths.push_back(n);
    lengths.push_back(static_cast<std::size_t>(pages.end() - pages.begin()));
    std::fill(pages.begin(), pages.end(), outside);
    for_each_method(every_method{}, [&]<counting_method M>() {
        for (std::size_t n : lengths) {
            // Gaps to the guard pages around the edges of 16-, 32- and 64-byte walks.
            for (std::size_t gap : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u}) {
                if (n + gap > static_cast<std::size_t>(pages.end() - pages.begin())) break;
                // Against the guard page before the pages, then against the one after.
                for (std::uint8_t* begin : {pages.begin() + gap, pages.end() - gap - n}) {
                    // Value 0 takes two thirds of the bytes: a dominant value.
                    for (std::size_t i = 0; i < n; ++i) begin[i] = i % 3 == 0 ? static_cast<std::uint8_t>(i % 7) : 0;
                    byte_histogram h{};
                    M{}.count(begin, begin + n, h);
                    const byte_histogram want = plain_count(begin, begin + n);
                    std::fill(begin, begin + n, outside);
                    if (!result_is_checked<M>) continue;  // its result is no histogram; reaching here is the test
                    if (h[outside] != 0 || h != want) {
                        ADD_FAILURE() << M::label() << " read outside [begin, end): length " << n << ", "
                                      << (begin == pages.begin() + gap ? "at the start" : "at the end") << " " << gap;
                        return;
                    }
                }
            }
        }
    });
}

}  // namespace
}  // namespace ostrivane

namespace ostrivane {
namespace {

// Counts the process's other threads at its first count.
struct thread_counter {
    static inline int seen = -1;
    static constexpr std::string_view label() noexcept { return "thread counter"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
        if (seen < 0) {
            const thread_census others = census_other_threads();
            seen = others.running + others.waiting;
        }
    }
};

// One run in the format OSTRIVANE_TEST_FORMAT names (empty: text), printing
// the other threads its first count found; run only by the test below, each
// time in a fresh process, where no earlier run has started a team (and an
// OpenMP runtime may hang in a forked copy of one that has).
TEST(run_whole_plan, DISABLED_threads_at_the_first_count_of_a_fresh_process) {
    const char* const format = std::getenv("OSTRIVANE_TEST_FORMAT");
    if (format == nullptr) GTEST_SKIP() << "run by the_first_count_finds_the_same_threads_whatever_the_format";
    std::ostringstream out;
    const run_plan plan{.format = format, .sizes = size_plan{1 << 12, 1 << 12}};
    run_whole_plan<method_list<thread_counter>, method_list<>>(out, plan, 4, data_of(plan));
    std::printf("threads at the first count: %d\n", thread_counter::seen);
    std::fflush(stdout);  // seen even if the process ends without flushing
}

// The count the fresh process printed, or the reason it printed none.
struct first_count {
    int threads = -1;
    std::string failure;  // empty when the process said its count
    bool cannot_exec = false;
};

// The child's status when exec fails (as a shell's "cannot execute").
constexpr int cannot_exec_status = 126;

first_count threads_at_first_count(std::string_view format) {
    // Everything the child needs is made before the fork: between fork and
    // exec it only moves descriptors, since another thread may have held the
    // allocator's lock when the process was copied.
    std::vector<std::string> environment{"OSTRIVANE_TEST_FORMAT=" + std::string(format)};
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("OSTRIVANE_TEST_FORMAT=")) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {.failure = "no pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        execle("/proc/self/exe", "whole_run-test",
               "--gtest_filter=run_whole_plan.DISABLED_threads_at_the_first_count_of_a_fresh_process",
               "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr), envp.data());
        _exit(cannot_exec_status);
    }
    close(fds[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::smatch m;
    if (std::regex_search(text, m, std::regex("threads at the first count: (-?[0-9]+)"))) return {std::stoi(m[1]), {}};
    if (text.empty() && WIFEXITED(status) && WEXITSTATUS(status) == cannot_exec_status)
        return {.failure = "cannot exec", .cannot_exec = true};
    return {.failure = "the fresh process (" + std::string(format.empty() ? "text" : format) + ") said no count; " +
                       (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                          : "signal " + std::to_string(WTERMSIG(status))) +
                       ", output: " + text};
}

TEST(run_whole_plan, the_first_count_finds_the_same_threads_whatever_the_format) {
    // What a format reports of the machine is asked after the counts, or the
    // same way for every format: none of them starts a team before the first.
    const first_count text = threads_at_first_count({});
    // A user-mode emulator (qemu-user without binfmt) cannot start another
    // copy of the program it runs.
    if (text.cannot_exec) GTEST_SKIP() << "this test cannot start a fresh copy of itself here";
    ASSERT_EQ(text.failure, "");
    EXPECT_EQ(text.threads, 0);
    for (const std::string_view format : {csv_switch, json_switch}) {
        const first_count other = threads_at_first_count(format);
        ASSERT_EQ(other.failure, "");
        EXPECT_EQ(other.threads, text.threads) << format;
    }
}

}  // namespace
}  // namespace ostrivane
