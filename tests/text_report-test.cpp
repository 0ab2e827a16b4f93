#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

#include "counters/counters.hpp"
#include "measure/run_loop.hpp"
#include "instruments/core_probe.hpp"
#include "report/progress_line.hpp"
#include "report/run_warnings.hpp"
#include "report/size_words.hpp"
#include "report/text_report.hpp"
#include "scripted_method.hpp"

namespace ostrivane {
namespace {

// A summarized row of one process whose rounds took these times.
result_row row_timed(const round_times& times) {
    result_row row{.size = 64, .label = "x"};
    for (int k = 0; k < rounds; ++k) row.rounds.push_back({.round = k, .seconds = times[static_cast<std::size_t>(k)]});
    summarize(row, 0);
    return row;
}

TEST(write_row_end, writes_the_mean_or_the_ten_middle_times_fastest_first) {
    const result_row row = row_timed({7, 3, 12, 1, 9, 5, 11, 2, 8, 10, 4, 6});
    std::ostringstream mean;
    write_row_end(mean, {}, row);
    EXPECT_EQ(mean.str(), "6.5\n");
    std::ostringstream listing;
    write_row_end(listing, {.full_listing = true}, row);
    EXPECT_EQ(listing.str(), "\n2, 3, 4, 5, 6, 7, 8, 9, 10, 11\n\n");
}

std::string scripted_series(bool full_listing) {
    const core_probe_override steady({.clock_ghz = 3, .vector_per_cycle = 4, .scalar_per_cycle = 5});
    scripted_method::calls = 0;
    scripted_clock::ticks = 0;
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    const result_row row = run_series<scripted_method, scripted_clock>(seed_engine, seed_distribution, 64);
    EXPECT_EQ(scripted_method::calls, 13);
    // As the text report writes a row after its label.
    std::ostringstream out;
    text_report report(out, {.full_listing = full_listing});
    for (const round_result& r : row.rounds) report.round_done(row, r);
    report.row_done(row);
    return out.str();
}

TEST(run_series, marks_each_failed_round_and_hides_the_warm_up) {
    EXPECT_EQ(scripted_series(false), "failed failed 6.5\n");
    EXPECT_EQ(scripted_series(true), "failed failed \n2, 3, 4, 5, 6, 7, 8, 9, 10, 11\n\n");
}

TEST(run_series, draws_thirteen_seeds) {
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    const result_row row = run_series<sse3_counter>(seed_engine, seed_distribution, 1000);
    seed_engine_type expected;
    expected.discard(13);
    EXPECT_EQ(seed_engine, expected);
    EXPECT_EQ(row.failed(), 0);
    EXPECT_EQ(row.rounds.size(), static_cast<std::size_t>(rounds));
}

// A row of twelve rounds of 1 to 12 s over 1000 bytes at 2 GHz: 2e6 cycles
// per byte a second; its core share 3.6, or with `shared` 2.5 and marked;
// `counts` the batch of each round.
result_row probed_row(bool shared, int counts = 1) {
    result_row row{.size = 1000, .label = "m"};
    for (int i = 0; i < rounds; ++i) {
        const double seconds = i + 1;
        row.rounds.push_back({.round = i, .seconds = seconds, .iterations = counts, .cycles_per_byte = seconds * 2e6,
                              .clock_ghz = 2, .core_share = shared ? 2.5 : 3.6, .scalar_share = shared ? 4.0 : 5.0,
                              .shared_core = shared});
    }
    summarize(row, 0);
    return row;
}

TEST(write_row_end, marks_a_shared_core_only_under_cycles_and_rank_and_adds_cycles_only_with_the_switch) {
    const struct {
        report_style style;
        bool shared;
        const char* text;
        int counts = 1;
    } cases[] = {
        {{}, false, "6.5\n"},
        // The default, /terse and /full layouts as ever.
        {{}, true, "6.5\n"},
        {{.terse = true}, true, "6.5\n"},
        {{.full_listing = true}, false, "\n2, 3, 4, 5, 6, 7, 8, 9, 10, 11\n\n"},
        {{.full_listing = true}, true, "\n2, 3, 4, 5, 6, 7, 8, 9, 10, 11\n\n"},
        {{.terse = true, .full_listing = true}, true, "\n2, 3, 4, 5, 6, 7, 8, 9, 10, 11\n\n"},
        {{.cycles = true}, false, "6.5 (1.3e+07 cycles/byte at 2 GHz; core share 3.6 vector, 5 scalar; 1 count a round)\n"},
        {{.cycles = true}, true, "6.5 shared core (1.3e+07 cycles/byte at 2 GHz; core share 2.5 vector, 4 scalar; 1 count a round)\n"},
        {{.full_listing = true, .cycles = true}, true,
         "\n2, 3, 4, 5, 6, 7, 8, 9, 10, 11 shared core (1.3e+07 cycles/byte at 2 GHz; core share 2.5 vector, 4 scalar; 1 count a "
         "round)\n\n"},
        {{.rank = true}, true, "6.5 (1.43e-07 GiB/s) shared core\n"},
        // A batched row says so under /full and /cycles, and nowhere else.
        {{}, false, "6.5\n", 512},
        {{.full_listing = true}, false, "\n2, 3, 4, 5, 6, 7, 8, 9, 10, 11 (512 counts a round, times per count)\n\n", 512},
        {{.cycles = true}, false,
         "6.5 (1.3e+07 cycles/byte at 2 GHz; core share 3.6 vector, 5 scalar; 512 counts a round, times per count)\n", 512},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        write_row_end(out, c.style, probed_row(c.shared, c.counts));
        EXPECT_EQ(out.str(), c.text) << c.style.full_listing << c.style.cycles << c.shared;
    }
    // Counted cycles say so, with their instructions.
    result_row counted = probed_row(false);
    for (round_result& r : counted.rounds) r.instructions_per_byte = 3;
    summarize(counted, 0);
    std::ostringstream out;
    write_row_end(out, {.cycles = true}, counted);
    EXPECT_EQ(out.str(), "6.5 (1.3e+07 cycles/byte, 3 instructions/byte; core share 3.6 vector, 5 scalar; 1 count a round)\n");
}

TEST(warn_of_shared_cores, names_the_marked_rows_and_the_reference_once) {
    run_results results;
    results.context.best_core_share = {3.97, 5.06};
    results.context.core_share_set = "avx512";
    results.rows = {probed_row(false), probed_row(true)};
    std::ostringstream one;
    warn_of_shared_cores(one, results);
    EXPECT_EQ(one.str(), "ostrivane: 1 row counted on a shared core: the share its threads had of it fell more than "
                         "20% below a whole core's (3.97 avx512 operations and 5.06 scalar adds per cycle), so its "
                         "figure is slower than the method\n");
    results.rows = {probed_row(false), probed_row(false)};
    std::ostringstream none;
    warn_of_shared_cores(none, results);
    EXPECT_EQ(none.str(), "");  // a share on every row, none marked
}

TEST(write_size_header, real_sizes_in_both_layouts) {
    struct header_case {
        std::uint64_t size;
        bool terse;
        const char* text;
    };
    const header_case cases[] = {
        {std::uint64_t{1} << 27, false, "\n string size: 128Mb\n"},
        {std::uint64_t{1} << 22, false, "\n string size: 4Mb\n"},
        {std::uint64_t{2047} << 20, false, "\n string size: 2047Mb\n"},
        {std::uint64_t{1} << 20, false, "\n string size: 1Mb\n"},
        // Below a MiB, or not a whole one: KiB in the same style, else bytes.
        {std::uint64_t{256} << 10, false, "\n string size: 256Kb\n"},
        {std::uint64_t{1536} << 10, false, "\n string size: 1536Kb\n"},
        {1024, false, "\n string size: 1Kb\n"},
        {6815923, false, "\n string size: 6815923 bytes\n"},
        {100, false, "\n string size: 100 bytes\n"},
        {1, false, "\n string size: 1 byte\n"},
        {std::uint64_t{1} << 27, true, "134217728\n"},
        {std::uint64_t{1} << 22, true, "4194304\n"},
        {100, true, "100\n"},
    };
    for (const header_case& c : cases) {
        std::ostringstream out;
        write_size_header(out, {.terse = c.terse}, c.size);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(write_banner, names_the_data_when_asked) {
    const struct {
        report_style style;
        run_info info;
        const char* text;
    } cases[] = {
        {{}, {{"uniform", "uniform", false}, 4}, "Ostrivane, OpenMP max threads: 4\n rounds: 12"},
        {{}, {{"skewed", "skewed", true}, 4}, "Ostrivane, OpenMP max threads: 4\n rounds: 12\n data: skewed"},
        {{.terse = true}, {{"constant", "constant", true}, 4}, "4 12 constant\n"},
        // A file's size, that it repeats to fill a larger buffer, or that a
        // stream gave more than the run read; the terse banner stays numbers and the name.
        {{}, {{"a.bin", "file:a.bin", true, {6815923}}, 4},
         "Ostrivane, OpenMP max threads: 4\n rounds: 12\n data: a.bin (6815923 bytes)"},
        {{}, {{"a.bin", "file:a.bin", true, {1, false, true}}, 4},
         "Ostrivane, OpenMP max threads: 4\n rounds: 12\n data: a.bin (1 byte; repeated to fill each larger buffer)"},
        {{}, {{"standard input", "file:-", true, {1'744'830'464, true, false}}, 4},
         "Ostrivane, OpenMP max threads: 4\n rounds: 12\n data: standard input (at least 1744830464 bytes)"},
        {{.terse = true}, {{"a.bin", "file:a.bin", true, {6815923, false, true}}, 4}, "4 12 a.bin\n"},
        {{.terse = true, .full_listing = true}, {{"uniform", "uniform", false}, 4}, "4 12\n"},
        // A "/repeat:" run's: its processes and round trips, not in the terse banner.
        {{}, {{"uniform", "uniform", false}, 4, 3, round_trip_range{106.4, 489.6, 212.2, {}}},
         "Ostrivane, OpenMP max threads: 4\n rounds: 12\n processes: 3\n round trip: 106 to 490 ns, median 212 ns"},
        // Pairs that waited for the scheduler are named apart, never as a distance.
        {{}, {{"uniform", "uniform", false}, 4, 3, round_trip_range{106.4, 489.6, 212.2, {30'000.0, 8'019'085.4}}},
         "Ostrivane, OpenMP max threads: 4\n rounds: 12\n processes: 3\n round trip: 106 to 490 ns, median 212 ns; "
         "2 pairs waited for the scheduler, up to 8019085 ns"},
        {{}, {{"uniform", "uniform", false}, 4, 2, round_trip_range{0, 0, 0, {8'019'085.4}}},
         "Ostrivane, OpenMP max threads: 4\n rounds: 12\n processes: 2\n round trip: 1 pair waited for the scheduler, "
         "up to 8019085 ns"},
        {{}, {{"uniform", "uniform", false}, 1, 2}, "Ostrivane, OpenMP max threads: 1\n rounds: 12\n processes: 2"},
        {{.terse = true}, {{"uniform", "uniform", false}, 4, 3, round_trip_range{1, 2}}, "4 12\n"},
        // "/interleave" states its seed.
        {{}, {{"uniform", "uniform", false}, 4, 0, std::nullopt, 7},
         "Ostrivane, OpenMP max threads: 4\n rounds: 12\n interleaved rounds, seed 7"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        write_banner(out, c.style, c.info);
        EXPECT_EQ(out.str(), c.text);
    }
}

}  // namespace
}  // namespace ostrivane

namespace ostrivane {
namespace {

// What a terminal of `columns` keeps of each redraw: the text between two
// "\r\033[K".
std::vector<std::string> drawn_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    const std::string clear = "\r\033[K";
    for (std::size_t at = bytes.find(clear); at != std::string::npos;) {
        const std::size_t next = bytes.find(clear, at + clear.size());
        lines.push_back(bytes.substr(at + clear.size(), next == std::string::npos ? std::string::npos : next - at - clear.size()));
        at = next;
    }
    return lines;
}

TEST(size_words, names_a_size_in_the_largest_unit_it_fills_whole) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {std::uint64_t{128} << 20, "128 MiB"}, {std::uint64_t{1} << 20, "1 MiB"}, {std::uint64_t{256} << 10, "256 KiB"},
        {std::uint64_t{1536} << 10, "1536 KiB"}, {1024, "1 KiB"}, {1023, "1023 bytes"}, {1, "1 byte"},
        {(std::uint64_t{1} << 31) - 1, "2147483647 bytes"},
    };
    for (const auto& [size, words] : cases) EXPECT_EQ(size_words(size), words) << size;
}

TEST(progress_line, fits_the_terminal_and_counts_one_thread_as_one) {
    for (const int columns : {0, 40, 200}) {
        std::ostringstream out;
        progress_line line(out, std::uint64_t{3} << 20, true, columns);
        const result_row row{.size = 1 << 20, .label = "parallel/sequential"};
        for (const int team : {1, 4}) {
            run_info info;
            info.max_threads = team;
            line.run_start(info);
            line.size_start(row.size);
            line.row_start(row);
            line.round_done(row, {.round = 11});
            line.row_done(row);
            line.size_done({.size = row.size});
        }
        line.run_end();
        const std::vector<std::string> lines = drawn_lines(out.str());
        ASSERT_EQ(lines.size(), 3u) << out.str();
        EXPECT_EQ(lines.back(), "") << "cleared at the end";
        const std::string one = "1 thread, 1 MiB, parallel/sequential, round 12 of 12, 0:00";
        const std::string four = "4 threads, 1 MiB, parallel/sequential, round 12 of 12, 0:00, about 0:00 left";
        if (columns == 40) {
            EXPECT_EQ(lines[0], one.substr(0, 39));
            EXPECT_EQ(lines[1], four.substr(0, 39));
        } else {
            EXPECT_EQ(lines[0], one);
            EXPECT_EQ(lines[1], four);
        }
    }
}

}  // namespace
}  // namespace ostrivane
