#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/whole_run.hpp"
#include "report/json_reader.hpp"

namespace ostrivane {
namespace {

using nlohmann::json;

// Round k of every series takes k + 1 seconds (the warm-up 1000), so the
// aggregates are known: mean 6.5, median 6.5, stddev sqrt(13).
struct stepping_clock {
    static inline std::int64_t ticks = 0;
    static std::int64_t now() noexcept { return ticks; }
};

template <bool Wrong>
struct stepping_method {
    static inline int calls = 0;
    static constexpr std::string_view label() noexcept { return Wrong ? "wrong once" : "steady"; }
    void count(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) const {
        for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
        const int k = calls++ % buffers_per_series;  // 0: the warm-up
        if (Wrong && k == 3) ++h[0];                  // the third timed round fails
        stepping_clock::ticks += static_cast<std::int64_t>(k == 0 ? 1000 : k) * 10'000'000;
    }
};

struct unchecked_method {
    static constexpr std::string_view label() noexcept { return "unchecked"; }
    static constexpr bool verified = false;
    void count(const std::uint8_t*, const std::uint8_t*, byte_histogram&) const { stepping_clock::ticks += 10'000'000; }
};

json tiny_json(run_plan plan, const file_source* file = nullptr) {
    // A steady core: a neighbour of the test machine's cannot mark a row.
    const core_probe_override steady({.clock_ghz = 3, .vector_per_cycle = 4, .scalar_per_cycle = 5});
    std::ostringstream out;
    using always = method_list<stepping_method<false>, stepping_method<true>>;
    using extra = method_list<unchecked_method>;
    plan.sizes = size_plan{2048, 1024};
    const opened_data data = file != nullptr
                                 ? opened_data{nullptr, source_ref(*file), file->naming()}
                                 : open_data(plan.source, {.most_bytes = data_bytes_used(plan.sizes)});
    run_whole_plan<always, extra, stepping_clock, method_list<>>(out, plan, 4, data);
    return json::parse(out.str());
}

TEST(json_report, has_google_benchmarks_fields_with_their_types) {
    const json doc = tiny_json({.format = json_switch, .with_atomic = true});
    const json& c = doc.at("context");
    EXPECT_TRUE(c.at("date").is_string());
    EXPECT_TRUE(std::regex_match(c.at("date").get<std::string>(),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[-+][0-9]{2}:[0-9]{2}")));
    for (const char* s : {"host_name", "executable", "library_build_type", "ostrivane_data", "ostrivane_cpu",
                          "ostrivane_instruction_set", "ostrivane_compiler"})
        EXPECT_TRUE(c.at(s).is_string()) << s;
    for (const char* n : {"num_cpus", "mhz_per_cpu", "ostrivane_max_threads"}) EXPECT_TRUE(c.at(n).is_number_integer()) << n;
    EXPECT_TRUE(c.at("cpu_scaling_enabled").is_boolean());
    EXPECT_EQ(c.at("load_avg").size(), 3u);
    EXPECT_EQ(c.at("ostrivane_data"), "uniform");
    // Only data with a size of its own states it.
    for (const char* k : {"ostrivane_data_bytes", "ostrivane_data_bytes_at_least", "ostrivane_data_repeats"})
        EXPECT_FALSE(c.contains(k)) << k;
    EXPECT_EQ(c.at("ostrivane_max_threads"), 4);
    // The pairs a cache line can take, and apart those that waited for the scheduler.
    const json& trips = c.at("ostrivane_round_trip_ns");
    for (const char* k : {"min", "max", "median"}) EXPECT_TRUE(trips.at(k).is_number() || trips.at(k).is_null()) << k;
    EXPECT_TRUE(trips.at("outliers").is_array());
    for (const json& cache : c.at("caches")) {
        EXPECT_TRUE(cache.at("type").is_string());
        EXPECT_TRUE(cache.at("level").is_number_integer());
        EXPECT_TRUE(cache.at("size").is_number_integer());
        EXPECT_TRUE(cache.at("num_sharing").is_number_integer());
    }

    const json& b = doc.at("benchmarks");
    ASSERT_EQ(b.size(), 3u * 2 * (12 + 5)) << "12 rounds and 5 aggregates per method and size";
    std::map<std::string, int> iterations, aggregates;
    for (const json& e : b) {
        for (const char* s : {"name", "run_name", "run_type", "time_unit"}) EXPECT_TRUE(e.at(s).is_string()) << s;
        for (const char* n : {"family_index", "per_family_instance_index", "repetitions", "threads", "iterations"})
            EXPECT_TRUE(e.at(n).is_number_integer()) << n;
        for (const char* n : {"real_time", "cpu_time", "bytes_per_second"}) EXPECT_TRUE(e.at(n).is_number()) << n;
        EXPECT_EQ(e.at("repetitions"), 12);
        EXPECT_EQ(e.at("iterations"), 1);
        EXPECT_EQ(e.at("time_unit"), "ns");
        EXPECT_EQ(e.at("threads"), 1);
        if (e.at("run_type") == "iteration") {
            ++iterations[e.at("name")];
            EXPECT_TRUE(e.at("repetition_index").is_number_integer());
        } else {
            EXPECT_EQ(e.at("run_type"), "aggregate");
            ++aggregates[e.at("run_name")];
            EXPECT_EQ(e.at("name"), e.at("run_name").get<std::string>() + "_" + e.at("aggregate_name").get<std::string>());
        }
    }
    const std::map<std::string, int> twelve{{"steady/2048", 12}, {"steady/1024", 12},    {"wrong once/2048", 12},
                                            {"wrong once/1024", 12}, {"unchecked/2048", 12}, {"unchecked/1024", 12}};
    EXPECT_EQ(iterations, twelve);
    for (const auto& [name, n] : aggregates) EXPECT_EQ(n, 5) << name;
}

TEST(json_report, aggregates_and_failed_rounds_are_what_the_rounds_say) {
    stepping_method<false>::calls = stepping_method<true>::calls = 0;
    const json doc = tiny_json({.format = json_switch});
    std::vector<double> seconds(12);
    std::iota(seconds.begin(), seconds.end(), 1.0);
    const double stddev = std::sqrt(13.0);  // of 1 .. 12, the sample's
    for (const json& e : doc.at("benchmarks")) {
        const std::string name = e.at("name");
        if (e.at("run_type") == "iteration") {
            const int k = e.at("repetition_index");
            EXPECT_DOUBLE_EQ(e.at("real_time").get<double>(), (k + 1) * 1e9) << name;
            const double bytes = name.ends_with("2048") ? 2048 : 1024;
            EXPECT_DOUBLE_EQ(e.at("bytes_per_second").get<double>(), bytes / (k + 1)) << name;
            EXPECT_EQ(e.at("verified"), !(name.starts_with("wrong once") && k == 2)) << name << " " << k;
            continue;
        }
        const std::string what = e.at("aggregate_name");
        const double want = what == "mean" || what == "median" || what == "figure" ? 6.5e9 : what == "stddev" ? stddev * 1e9 : stddev / 6.5;
        EXPECT_NEAR(e.at("real_time").get<double>(), want, want * 1e-12) << name;
        EXPECT_EQ(e.at("aggregate_unit"), what == "cv" ? "percentage" : "time") << name;
        // The failed round shows in the aggregates of its series too.
        EXPECT_EQ(e.at("verified"), !name.starts_with("wrong once")) << name;
    }
}

TEST(json_report, an_unchecked_round_says_null_not_true) {
    const json doc = tiny_json({.format = json_switch, .with_atomic = true});
    int unchecked = 0;
    for (const json& e : doc.at("benchmarks"))
        if (e.at("name").get<std::string>().starts_with("unchecked/")) {
            EXPECT_TRUE(e.at("verified").is_null()) << e.dump();
            ++unchecked;
        }
    EXPECT_EQ(unchecked, 2 * (12 + 5));
}

TEST(json_report, a_file_name_of_any_bytes_round_trips) {
    const std::string name = "ostrivane-\"quoted\" back\\slash \x01\x1f tab\t" + std::to_string(getpid());
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path) << "some bytes";
    const file_source source(path.string(), 1 << 20);
    const json doc = tiny_json({.format = json_switch}, &source);
    std::filesystem::remove(path);
    EXPECT_EQ(doc.at("context").at("ostrivane_data"), "file:" + path.string());
    EXPECT_EQ(doc.at("context").at("ostrivane_data_bytes"), 10);
}

TEST(json_report, a_file_name_that_is_not_utf8_is_written_with_its_bytes_escaped) {
    const std::string pid = std::to_string(getpid());
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("ostrivane-bad\xff-\xc3\xbc-" + pid);
    std::ofstream(path) << "some bytes";
    const file_source source(path.string(), 1 << 20);
    const json doc = tiny_json({.format = json_switch}, &source);
    std::filesystem::remove(path);
    const std::string dir = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(doc.at("context").at("ostrivane_data"), "file:" + dir + "/ostrivane-bad\\xff-\xc3\xbc-" + pid);
}

TEST(json_report, names_carry_the_team_under_a_team_list) {
    const int before = omp_get_max_threads();
    run_plan opts{.format = json_switch};
    opts.teams = team_list{.sizes = {1, 2}};
    const json doc = tiny_json(opts);
    omp_set_num_threads(before);
    std::vector<std::string> names;
    for (const json& e : doc.at("benchmarks"))
        if (e.at("run_type") == "iteration" && e.at("repetition_index") == 0) names.push_back(e.at("name"));
    EXPECT_EQ(names, (std::vector<std::string>{"steady/2048/threads:1", "wrong once/2048/threads:1",
                                               "steady/1024/threads:1", "wrong once/1024/threads:1",
                                               "steady/2048/threads:2", "wrong once/2048/threads:2",
                                               "steady/1024/threads:2", "wrong once/1024/threads:2"}));
}

}  // namespace
}  // namespace ostrivane

namespace ostrivane {
namespace {

// Rounds of awkward times (no short decimal form), checked and not.
run_results awkward_results(bool team_list) {
    run_results results;
    results.context.machine.host_name = "host";
    results.context.machine.caches = {{"Data", 1, 32768, 1}};
    results.context.machine.load_avg = {0.5, 0.25, 1.0 / 3};
    results.context.date = "2026-12-24T21:00:00+00:00";
    results.context.instruction_set = "sse2";
    results.context.max_threads = 3;
    results.context.round_trips = round_trip_range{123.456789, 654.321};
    results.context.data = {"file x", "file:x", true, {6815923, false, true}};
    results.context.team_list = team_list;
    // The probes' figures, with a row on a shared core and one counted.
    results.context.clock_ghz = 3.1;
    results.context.clock_ghz_min = 2.96;
    results.context.clock_ghz_max = 3.22;
    results.context.best_core_share = {3.8, 5.05};
    results.context.team_core_share = {2.9, 4.4};
    results.context.core_share_set = "avx512";
    results.context.interleave_seed = 99;
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> seconds(1e-5, 0.3);
    for (const std::string label : {"sse3", "parallel/sse3", "read"})
        for (const std::uint64_t size : {std::uint64_t{1} << 20, std::uint64_t{12345}}) {
            result_row row{.size = size, .label = label, .team = team_list ? 2 : 3, .all_threads = label == "parallel/sse3"};
            for (int k = 0; k < rounds; ++k) {
                round_result r{.round = k, .seconds = seconds(engine), .verified = k != 4,
                               .checked = label != "read", .threads = label == "sse3" ? 1 : 3,
                               .cpu_seconds = seconds(engine)};
                r.cycles_per_byte = seconds(engine) * 10;
                r.clock_ghz = label == "read" ? 3.1 : 2.96 + seconds(engine);
                if (label == "read") r.instructions_per_byte = 0.75;
                // Every row's share; one row's marked.
                const bool shared = label == "sse3" && size == 12345;
                r.core_share = shared ? 2.41 : 3.7, r.scalar_share = shared ? 4.5 : 5.0, r.shared_core = shared;
                // A small buffer's rounds time a batch of counts.
                if (size == 12345) r.iterations = 37;
                row.rounds.push_back(r);
            }
            summarize(row, 0);
            results.rows.push_back(std::move(row));
        }
    return results;
}

TEST(read_json_report, a_report_read_back_writes_the_same_bytes) {
    for (const bool team_list : {false, true}) {
        const run_results results = awkward_results(team_list);
        std::ostringstream first;
        json_report(first, {.rank = true}).finish(results);
        run_results back = read_json_report(first.str(), 1);
        ASSERT_EQ(back.rows.size(), results.rows.size());
        for (result_row& row : back.rows) {
            for (round_result& r : row.rounds) r.process = 0;
            summarize(row, 0);
        }
        // The JSON has the column's name, and the file's size and repeat notice.
        EXPECT_EQ(back.context.data.extent.bytes, 6815923u);
        EXPECT_TRUE(back.context.data.extent.repeats);
        EXPECT_FALSE(back.context.data.extent.at_least);
        back.context.data = results.context.data;
        EXPECT_EQ(back.context.interleave_seed, std::optional<std::uint32_t>(99));
        EXPECT_EQ(back.rows[1].rounds[3].core_share, 2.41);
        EXPECT_TRUE(back.rows[1].rounds[3].shared_core);
        EXPECT_EQ(back.rows[0].rounds[3].core_share, 3.7);
        EXPECT_FALSE(back.rows[0].rounds[3].shared_core);
        // Each round and each aggregate states its batch, and a row on every thread says so.
        const nlohmann::json doc = nlohmann::json::parse(first.str());
        for (const nlohmann::json& e : doc.at("benchmarks")) {
            const bool small = e.at("run_name").get<std::string>().find("/12345") != std::string::npos;
            EXPECT_EQ(e.at("iterations"), small ? 37 : 1) << e.at("name");
            if (e.at("run_type") == "iteration") {
                EXPECT_EQ(e.value("ostrivane_on_every_thread", false),
                          e.at("run_name").get<std::string>().starts_with("parallel/")) << e.at("name");
            }
        }
        EXPECT_EQ(back.rows[1].rounds[0].iterations, 37);
        EXPECT_TRUE(back.rows[2].all_threads);
        std::ostringstream second;
        json_report(second, {.rank = true}).finish(back);
        EXPECT_EQ(second.str(), first.str());
    }
}

TEST(read_json_report, refuses_what_is_not_a_whole_report) {
    const run_results results = awkward_results(false);
    std::ostringstream whole;
    json_report(whole).finish(results);
    const std::string text = whole.str();
    for (const std::string& bad : {std::string(), text.substr(0, text.size() / 2), std::string("{\"context\": {}}"),
                                   std::string("{\"context\": {}, \"benchmarks\": []}"), std::string("[1, 2]")})
        EXPECT_THROW(read_json_report(bad, 1), json_report_error) << bad;
}

TEST(json_report, a_repeated_run_has_no_aggregates_for_a_row_a_process_cut_short) {
    run_results results = awkward_results(false);
    results.rows.resize(2);
    // Two processes: the second gave the second row only three rounds.
    for (result_row& row : results.rows) {
        const std::vector<round_result> first = row.rounds;
        for (round_result& r : row.rounds) r.process = 1;
        for (const round_result& r : first) {
            if (&row == &results.rows[1] && r.round == 3) break;
            row.rounds.push_back(r);
            row.rounds.back().process = 2;
        }
        summarize(row, 2);
    }
    results.context.processes = 2;
    results.context.interrupted = true;
    std::ostringstream out;
    json_report(out).finish(results);
    const json doc = json::parse(out.str());
    EXPECT_EQ(doc.at("context").at("ostrivane_repeat"), 2);
    EXPECT_EQ(doc.at("context").at("interrupted"), true);
    std::map<std::string, int> aggregates, iterations;
    for (const json& e : doc.at("benchmarks")) {
        EXPECT_EQ(e.at("repetitions"), 24);
        ++(e.at("run_type") == "aggregate" ? aggregates : iterations)[e.at("run_name")];
    }
    EXPECT_EQ(iterations, (std::map<std::string, int>{{"sse3/1048576", 24}, {"sse3/12345", 15}}));
    EXPECT_EQ(aggregates, (std::map<std::string, int>{{"sse3/1048576", 5}}));
}

// The processes of a "/repeat:" run, each written as JSON and read back as
// the run reads them: each with its reference, its rounds' clocks from
// `clocks` (row by row, in turn) and each row's share and mark as `share` gives.
struct process_probes {
    core_share reference;
    std::vector<double> clocks;
    core_share share;
    bool marked;
    core_share team{};  // the team's reference
};
run_results pooled_processes(const std::vector<process_probes>& processes, bool counted) {
    run_results pooled;
    int process = 0;
    for (const process_probes& p : processes) {
        run_results one = awkward_results(false);
        one.context.best_core_share = p.reference;
        one.context.team_core_share = p.team;
        one.context.cycles_counted = counted;
        std::size_t at = 0;
        for (result_row& row : one.rows) {
            const double clock = p.clocks[at++ % p.clocks.size()];
            for (round_result& r : row.rounds) {
                r.clock_ghz = clock;
                r.core_share = p.share.vector, r.scalar_share = p.share.scalar, r.shared_core = p.marked;
                if (counted) r.instructions_per_byte = 0.75;
            }
            summarize(row, 0);
        }
        describe_probes(one.context, one.rows);
        std::ostringstream out;
        json_report(out).finish(one);
        pool_process(pooled, read_json_report(out.str(), ++process));
    }
    for (result_row& row : pooled.rows) summarize(row, process);
    describe_probes(pooled.context, pooled.rows);
    return pooled;
}

TEST(read_json_report, processes_pool_every_round_s_clock_counted_or_not) {
    for (const bool counted : {false, true}) {
        const run_results pooled = pooled_processes(
            {{{3.9, 4.7}, {2.9, 3.0, 3.1}, {3.8, 4.6}, false, {2.8, 3.6}},
             {{3.9, 4.7}, {3.3, 3.4, 3.6}, {3.8, 4.6}, false, {3.0, 3.7}},
             {{3.9, 4.7}, {3.1, 3.2, 3.3}, {3.8, 4.6}, false, {2.9, 3.5}}},
            counted);
        // The team's reference, as the whole core's, the median of the processes'.
        EXPECT_EQ(pooled.context.team_core_share, (core_share{2.9, 3.6})) << counted;
        EXPECT_DOUBLE_EQ(pooled.context.clock_ghz, 3.2);
        EXPECT_DOUBLE_EQ(pooled.context.clock_ghz_min, 2.9);
        EXPECT_DOUBLE_EQ(pooled.context.clock_ghz_max, 3.6);
        // Each row's clock is the median of its processes': the first row's 2.9, 3.3 and 3.1.
        EXPECT_DOUBLE_EQ(pooled.rows[0].statistics->clock_ghz, 3.1) << counted;
    }
}

TEST(read_json_report, processes_pool_the_share_and_mark_a_row_most_of_them_marked) {
    const core_share whole{3.9, 4.7}, shared{2.4, 4.6};
    const std::vector<double> clock{3.2};
    const struct {
        const char* what;
        std::vector<process_probes> processes;
        core_share share, reference;
        bool marked;
    } cases[] = {
        {"none marked", {{whole, clock, {3.8, 4.6}, false}, {whole, clock, {3.7, 4.5}, false}, {{4.0, 4.8}, clock, {3.6, 4.4}, false}},
         {3.7, 4.5}, {3.9, 4.7}, false},
        // One process of three on a shared core: its figure is not the median.
        {"one of three", {{whole, clock, shared, true}, {whole, clock, {3.7, 4.5}, false}, {whole, clock, {3.6, 4.4}, false}},
         {3.6, 4.5}, whole, false},
        {"two of three", {{whole, clock, shared, true}, {whole, clock, {2.5, 4.5}, true}, {whole, clock, {3.6, 4.4}, false}},
         {2.5, 4.5}, whole, true},
        {"one of one", {{whole, clock, shared, true}}, shared, whole, true},
    };
    for (const auto& c : cases) {
        const run_results pooled = pooled_processes(c.processes, false);
        EXPECT_EQ(pooled.context.best_core_share, c.reference) << c.what;
        for (const result_row& row : pooled.rows) {
            EXPECT_EQ(row.statistics->share, c.share) << c.what;
            EXPECT_EQ(row.statistics->shared_core, c.marked) << c.what;
        }
        EXPECT_EQ(shared_core_rows(pooled), c.marked ? pooled.rows.size() : 0u) << c.what;
    }
}

}  // namespace
}  // namespace ostrivane
