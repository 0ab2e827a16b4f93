#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "measure/comparison.hpp"
#include "report/json_report.hpp"
#include "report/ranking.hpp"
#include "report/text_report.hpp"

namespace ostrivane {
namespace {

constexpr std::uint64_t size = 1 << 20;

struct row_shape {
    bool verified = true;
    bool checked = true;
    double spread = 0;         // the rounds of a process run from figure x (1 - spread/2) to x (1 + spread/2)
    bool all_threads = false;  // counts on every thread
};

// A row whose every process counts its twelve rounds around that process's
// figure, evenly, so that its trimmed mean is the figure: one figure is a
// run of one process.
result_row row_of(const std::string& label, const std::vector<double>& figures, row_shape shape = {}) {
    result_row row{.size = size, .label = label, .all_threads = shape.all_threads};
    const int processes = figures.size() == 1 ? 0 : static_cast<int>(figures.size());
    for (std::size_t p = 0; p < figures.size(); ++p)
        for (int k = 0; k < rounds; ++k)
            row.rounds.push_back({.round = k, .seconds = figures[p] * (1 + shape.spread * (k - 5.5) / 11),
                                  .verified = shape.verified || k != 5, .checked = shape.checked,
                                  .process = processes == 0 ? 0 : static_cast<int>(p) + 1});
    summarize(row, processes);
    return row;
}

constexpr row_shape failed{.verified = false};
constexpr row_shape unchecked{.checked = false};
constexpr row_shape on_every_thread{.all_threads = true};

std::string lines_of(const std::vector<result_row>& rows, report_style style = {}) {
    std::vector<const result_row*> block;
    for (const result_row& row : rows) block.push_back(&row);
    std::ostringstream out;
    write_ranking(out, style, rank_rows(block));
    return out.str();
}

const std::string one_process =
    "; one process: a lead counts from 5% and beyond the spread of the ten middle rounds, no interval (/repeat:4 or "
    "more gives one)\n";
const std::string single = " quickest single thread: ";

TEST(rank_rows, names_a_winner_only_where_its_lead_passes_what_separates_a_method_from_itself) {
    struct scenario {
        const char* what;
        std::vector<result_row> rows;
        std::string lines;
    };
    const std::vector<scenario> scenarios = {
        {"one process, a clear lead",
         {row_of("reference", {0.4}), row_of("sse3", {0.2}), row_of("fast", {0.05}), row_of("read", {0.01}, unchecked)},
         single + "fast, 4.00x quicker than sse3, 8.00x than reference" + one_process},
        {"one process, a 1% lead inside rounds 3% apart is a tie",
         {row_of("reference", {0.4}), row_of("sse3", {0.101}, {.spread = 0.03}), row_of("fast", {0.1}, {.spread = 0.03})},
         single + "no clear winner, fast ties with sse3 (1.01x apart), 4.00x quicker than reference" + one_process},
        {"one process, the same 1% lead over rounds 0.1% apart is a tie: it may be the process's alone",
         {row_of("sse3", {0.101}, {.spread = 0.001}), row_of("fast", {0.1}, {.spread = 0.001})},
         single + "no clear winner, fast ties with sse3 (1.01x apart)" + one_process},
        {"one process, a 6% lead over rounds 0.1% apart is clear",
         {row_of("sse3", {0.106}, {.spread = 0.001}), row_of("fast", {0.1}, {.spread = 0.001})},
         single + "fast, 1.06x quicker than sse3" + one_process},
        {"one process, a 6% lead inside rounds 20% apart is a tie",
         {row_of("sse3", {0.106}, {.spread = 0.2}), row_of("fast", {0.1}, {.spread = 0.2})},
         single + "no clear winner, fast ties with sse3 (1.06x apart)" + one_process},
        {"equal figures tie, the first in run order named",
         {row_of("reference", {0.3}), row_of("sequential", {0.1}), row_of("sse3", {0.1})},
         single + "no clear winner, sequential ties with sse3 (1.00x apart), 3.00x quicker than reference" + one_process},
        {"a failed row never wins, however quick",
         {row_of("reference", {0.4}), row_of("sse3", {0.2}), row_of("fast", {0.01}, failed)},
         single + "sse3, 2.00x quicker than reference" + one_process},
        {"one verified row",
         {row_of("reference", {0.1}, failed), row_of("fast", {0.05}), row_of("read", {0.01}, unchecked)},
         single + "fast, the only verified method\n"},
        {"none verified", {row_of("fast", {0.05}, failed), row_of("read", {0.01}, unchecked)},
         single + "none, no method was verified\n"},
        {"three processes apart are a clear lead without an interval",
         {row_of("reference", {0.4, 0.41, 0.39}), row_of("fast", {0.1, 0.11, 0.09})},
         single + "fast, 4.00x quicker than reference; 3 processes: a lead counts from 5% and beyond the spread of "
                  "their figures, too few for a 95% interval (/repeat:4 or more gives one)\n"},
        {"three processes that overlap tie",
         {row_of("sse3", {0.105, 0.11, 0.1}), row_of("fast", {0.1, 0.107, 0.095})},
         single + "no clear winner, fast ties with sse3 (1.05x apart); 3 processes: a lead counts from 5% and beyond "
                  "the spread of their figures, too few for a 95% interval (/repeat:4 or more gives one)\n"},
        // Five processes: the pairwise ratios of sse3 to fast run from 1.9 to 2.2, and
        // the U test keeps the 3rd to the 23rd of the 25 (measure/comparison).
        {"an interval that excludes 1 is a clear lead",
         {row_of("reference", {0.40, 0.41, 0.39, 0.42, 0.40}), row_of("sse3", {0.20, 0.21, 0.19, 0.22, 0.20}),
          row_of("fast", {0.100, 0.100, 0.101, 0.099, 0.100})},
         single + "fast, 2.00x quicker than sse3 (95%: 1.90 to 2.20), 4.00x than reference (95%: 3.90 to 4.20); "
                  "over 5 processes\n"},
        {"an interval that holds 1 is a tie, however far apart the figures",
         {row_of("reference", {0.40, 0.41, 0.39, 0.42, 0.40}), row_of("sse3", {0.20, 0.30, 0.19, 0.29, 0.20}),
          row_of("fast", {0.19, 0.29, 0.21, 0.28, 0.21})},
         single + "no clear winner, sse3 ties with fast (1.05x apart; 95%: 0.70 to 1.45), 2.00x quicker than "
                  "reference (95%: 1.33 to 2.11); over 5 processes\n"},
        {"the calling thread and every thread each have their winner",
         {row_of("reference", {0.4}), row_of("fast", {0.1}), row_of("parallel/reference", {0.04}, on_every_thread),
          row_of("parallel/fast", {0.02}, on_every_thread)},
         single + "fast, 4.00x quicker than reference" + one_process +
             " quickest on every thread: parallel/fast, 2.00x quicker than parallel/reference" + one_process},
        {"a method on every thread never answers the single-thread question",
         {row_of("sse3", {0.1}), row_of("parallel/sse3", {0.01}, on_every_thread)},
         single + "sse3, the only verified method\n quickest on every thread: parallel/sse3, the only verified method\n"},
    };
    for (const scenario& s : scenarios) EXPECT_EQ(lines_of(s.rows), s.lines) << s.what;
}

TEST(rank_rows, the_figures_and_the_terse_lines) {
    const std::vector<result_row> rows = {row_of("reference", {0.4, 0.41, 0.39, 0.42}), row_of("sse3", {0.2, 0.21, 0.19, 0.2}),
                                          row_of("fast", {0.1, 0.1, 0.1, 0.1}),
                                          row_of("parallel/fast", {0.05}, {.spread = 0.1, .all_threads = true}),
                                          row_of("parallel/sse3", {0.051}, {.spread = 0.1, .all_threads = true})};
    std::vector<const result_row*> block;
    for (const result_row& row : rows) block.push_back(&row);
    const size_ranking ranking = rank_rows(block);
    const rank_answer& r = ranking.single_thread;
    EXPECT_EQ(r.quickest, "fast");
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(r.ranked, 3);
    EXPECT_EQ(r.processes, 4);
    EXPECT_FALSE(r.tie());
    EXPECT_DOUBLE_EQ(r.bytes_per_second, size / 0.1);
    ASSERT_TRUE(r.next && r.reference);
    // The ratio is of the figures the text prints (medians of the processes).
    EXPECT_DOUBLE_EQ(r.next->times, rows[1].statistics->figure / rows[2].statistics->figure);
    EXPECT_DOUBLE_EQ(r.reference->times, rows[0].statistics->figure / 0.1);
    EXPECT_TRUE(ranking.every_thread.tie());
    EXPECT_EQ(lines_of(rows, {.terse = true}), "quickest single fast sse3 2.00 1.90 2.10 reference 4.05 3.90 4.20\n"
                                               "quickest every parallel/fast parallel/sse3 1.02 tie\n");
    EXPECT_EQ(lines_of({row_of("fast", {0.05}, failed)}, {.terse = true}), "quickest single -\n");
}

TEST(rank_rows, each_size_and_team_of_a_run_apart) {
    std::vector<result_row> rows = {row_of("reference", {0.4}), row_of("fast", {0.1}), row_of("reference", {0.2}),
                                    row_of("fast", {0.3})};
    rows[2].size = rows[3].size = 1024;
    rows.push_back(row_of("fast", {0.1}));
    rows.back().team = 2;
    const std::vector<size_ranking> all = rankings_of(rows);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].single_thread.quickest, "fast");
    EXPECT_EQ(all[1].single_thread.quickest, "reference");
    EXPECT_EQ(all[1].size, 1024u);
    EXPECT_EQ(all[2].team, 2);
    EXPECT_FALSE(all[2].single_thread.next);
    EXPECT_EQ(all[2].every_thread.rows, 0);
}

TEST(text_report, rank_puts_the_rate_beside_each_figure_and_the_answers_after_each_size) {
    for (const bool terse : {false, true}) {
        std::ostringstream out;
        text_report report(out, {.terse = terse, .rank = true});
        report.size_start(size);
        const std::vector<result_row> rows = {row_of("reference", {0.001}), row_of("fast", {0.0001})};
        std::vector<const result_row*> block;
        for (const result_row& row : rows) {
            report.row_start(row);
            report.row_done(row);
            block.push_back(&row);
        }
        report.size_done(rank_rows(block));
        // 1 MiB in 0.1 ms: 9.77 GiB/s.
        EXPECT_EQ(out.str(), terse ? "1048576\n0.001 0.977\n0.0001 9.77\nquickest single fast reference 10.00\n\n"
                                   : "\n string size: 1Mb\nreference:\t0.001 (0.977 GiB/s)\nfast:\t0.0001 (9.77 GiB/s)\n"
                                     " quickest single thread: fast, 10.00x quicker than reference" + one_process + "\n");
    }
}

TEST(json_report, rank_states_both_answers_in_the_context) {
    run_results results;
    results.rows = {row_of("reference", {0.4, 0.41, 0.39, 0.42, 0.40}), row_of("sse3", {0.2, 0.21, 0.19, 0.22, 0.2}),
                    row_of("fast", {0.1, 0.1, 0.101, 0.099, 0.1})};
    results.context.processes = 5;
    std::ostringstream plain, ranked;
    json_report(plain).finish(results);
    json_report(ranked, {.rank = true}).finish(results);
    const nlohmann::json context = nlohmann::json::parse(ranked.str()).at("context");
    EXPECT_FALSE(nlohmann::json::parse(plain.str()).at("context").contains("ostrivane_rank"));
    const nlohmann::json& at_size = context.at("ostrivane_rank").at(0);
    EXPECT_EQ(at_size.at("size"), size);
    EXPECT_TRUE(at_size.at("every_thread").is_null()) << "no row counted on every thread";
    const nlohmann::json& answer = at_size.at("single_thread");
    EXPECT_EQ(answer.at("quickest"), "fast");
    EXPECT_EQ(answer.at("tie"), false);
    EXPECT_EQ(answer.at("processes"), 5);
    EXPECT_EQ(answer.at("next").at("method"), "sse3");
    EXPECT_EQ(answer.at("next").at("clear"), true);
    EXPECT_DOUBLE_EQ(answer.at("next").at("times").get<double>(), 2.0);
    EXPECT_NEAR(answer.at("next").at("interval").at(0).get<double>(), 1.9, 1e-12);
    EXPECT_EQ(answer.at("reference").at("method"), "reference");
}

TEST(json_report, each_row_states_the_figure_the_text_report_prints) {
    // One slow round: the mean of all twelve (13.83 s) is not the figure (6.5 s).
    result_row row{.size = size, .label = "sse3"};
    for (int k = 0; k < rounds; ++k)
        row.rounds.push_back({.round = k, .seconds = k == 11 ? 100.0 : k + 1.0, .cpu_seconds = k == 11 ? 200.0 : 2 * k + 2.0});
    for (const int processes : {0, 3}) {
        run_results results;
        results.context.processes = processes;
        result_row pooled = row;
        if (processes > 0) {
            pooled.rounds.clear();
            for (int p = 1; p <= processes; ++p)
                for (round_result r : row.rounds) {
                    r.seconds *= p, r.process = p;
                    pooled.rounds.push_back(r);
                }
        }
        summarize(pooled, processes);
        results.rows = {pooled};
        std::ostringstream text, doc;
        write_row_end(text, {}, pooled);
        json_report(doc).finish(results);
        const double printed = std::stod(text.str().substr(0, text.str().find_first_of(" \n")));
        int found = 0;
        const nlohmann::json parsed = nlohmann::json::parse(doc.str());
        for (const nlohmann::json& e : parsed.at("benchmarks")) {
            if (e.value("aggregate_name", std::string()) != figure_aggregate) continue;
            ++found;
            EXPECT_EQ(e.at("name"), "sse3/1048576_figure");
            EXPECT_EQ(e.at("real_time").get<double>(), pooled.statistics->figure * 1e9);
            EXPECT_NEAR(e.at("real_time").get<double>() * 1e-9, printed, printed * 1e-5) << text.str();
            EXPECT_DOUBLE_EQ(e.at("real_time").get<double>() * 1e-9, processes == 0 ? 6.5 : 13.0);
            EXPECT_DOUBLE_EQ(e.at("cpu_time").get<double>() * 1e-9, 13.0);
            EXPECT_EQ(e.at("ostrivane_figure_of"), processes == 0 ? figure_of_rounds : figure_of_processes);
        }
        EXPECT_EQ(found, 1);
    }
}

// The table of cases tools/stats.py wrote: the port gives its numbers.
TEST(comparison, gives_the_numbers_of_the_tools_statistics) {
    std::ifstream file(OSTRIVANE_COMPARISON_CASES);
    ASSERT_TRUE(file) << OSTRIVANE_COMPARISON_CASES;
    const nlohmann::json table = nlohmann::json::parse(file);
    EXPECT_EQ(processes_needed(0.05), table.at("processes_needed").at("0.05").get<int>());
    EXPECT_EQ(processes_needed(0.01), table.at("processes_needed").at("0.01").get<int>());
    for (const nlohmann::json& c : table.at("cases")) {
        const auto a = c.at("a").get<std::vector<double>>(), b = c.at("b").get<std::vector<double>>();
        EXPECT_DOUBLE_EQ(least_p(static_cast<int>(a.size()), static_cast<int>(b.size())), c.at("least_p").get<double>())
            << c.dump();
        const std::optional<ratio_bounds> interval = ratio_interval(a, b);
        ASSERT_EQ(interval.has_value(), !c.at("interval").is_null()) << c.dump();
        if (!interval) continue;
        EXPECT_DOUBLE_EQ(interval->low, c.at("interval").at(0).get<double>()) << c.dump();
        EXPECT_DOUBLE_EQ(interval->high, c.at("interval").at(1).get<double>()) << c.dump();
    }
}

}  // namespace
}  // namespace ostrivane
