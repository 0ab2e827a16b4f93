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

// A row whose every process counts its twelve rounds in that process's
// figure: one figure is a run of one process.
result_row row_of(const std::string& label, const std::vector<double>& figures, bool verified = true,
                  bool checked = true) {
    result_row row{.size = size, .label = label};
    const int processes = figures.size() == 1 ? 0 : static_cast<int>(figures.size());
    for (std::size_t p = 0; p < figures.size(); ++p)
        for (int k = 0; k < rounds; ++k)
            row.rounds.push_back({.round = k, .seconds = figures[p], .verified = verified || k != 5,
                                  .checked = checked, .process = processes == 0 ? 0 : static_cast<int>(p) + 1});
    summarize(row, processes);
    return row;
}

std::string line_of(const std::vector<result_row>& rows, report_style style = {}) {
    std::vector<const result_row*> block;
    for (const result_row& row : rows) block.push_back(&row);
    std::ostringstream out;
    write_ranking(out, style, rank_rows(block));
    return out.str();
}

const std::string one_process = "; one process: no interval, its rounds share one level (/repeat:4 or more gives one)\n";

TEST(rank_rows, the_quickest_verified_row_against_the_next_and_reference) {
    struct scenario {
        const char* what;
        std::vector<result_row> rows;
        std::string line;
    };
    const std::vector<scenario> scenarios = {
        {"one process",
         {row_of("reference", {0.4}), row_of("sse3", {0.2}), row_of("fast", {0.05}), row_of("read", {0.01}, true, false)},
         " quickest: fast, 4.00x quicker than sse3, 8.00x than reference" + one_process},
        {"a failed row never wins, however quick",
         {row_of("reference", {0.4}), row_of("sse3", {0.2}), row_of("fast", {0.01}, false)},
         " quickest: sse3, 2.00x quicker than reference" + one_process},
        {"a tie goes to the first in run order",
         {row_of("reference", {0.3}), row_of("sequential", {0.1}), row_of("sse3", {0.1})},
         " quickest: sequential, ties with sse3, 3.00x quicker than reference" + one_process},
        {"reference may win",
         {row_of("reference", {0.1}), row_of("sse3", {0.15})},
         " quickest: reference, 1.50x quicker than sse3" + one_process},
        {"one verified row",
         {row_of("reference", {0.1}, false), row_of("fast", {0.05}), row_of("read", {0.01}, true, false)},
         " quickest: fast, the only verified method\n"},
        {"none verified", {row_of("fast", {0.05}, false), row_of("read", {0.01}, true, false)},
         " quickest: none, no method was verified\n"},
        {"three processes are too few for an interval",
         {row_of("reference", {0.4, 0.41, 0.39}), row_of("fast", {0.1, 0.11, 0.09})},
         " quickest: fast, 4.00x quicker than reference; 3 processes: too few for a 95% interval (/repeat:4 or more "
         "gives one)\n"},
        // Five processes: the pairwise ratios of sse3 to fast run from 1.9 to 2.2, and
        // the U test keeps the 3rd to the 23rd of the 25 (measure/comparison).
        {"several processes give an interval",
         {row_of("reference", {0.40, 0.41, 0.39, 0.42, 0.40}), row_of("sse3", {0.20, 0.21, 0.19, 0.22, 0.20}),
          row_of("fast", {0.100, 0.100, 0.101, 0.099, 0.100})},
         " quickest: fast, 2.00x quicker than sse3 (95%: 1.90 to 2.20), 4.00x than reference (95%: 3.90 to 4.20); "
         "over 5 processes\n"},
        {"an interval that holds 1 says so",
         {row_of("reference", {0.40, 0.41, 0.39, 0.42, 0.40}), row_of("sse3", {0.20, 0.30, 0.19, 0.29, 0.20}),
          row_of("fast", {0.19, 0.29, 0.21, 0.28, 0.21})},
         " quickest: sse3, 1.05x quicker than fast (95%: 0.70 to 1.45, not clearly quicker), 2.00x than reference "
         "(95%: 1.33 to 2.11); over 5 processes\n"},
    };
    for (const scenario& s : scenarios) EXPECT_EQ(line_of(s.rows), s.line) << s.what;
}

TEST(rank_rows, the_figures_and_the_terse_line) {
    const std::vector<result_row> rows = {row_of("reference", {0.4, 0.41, 0.39, 0.42}), row_of("sse3", {0.2, 0.21, 0.19, 0.2}),
                                          row_of("fast", {0.1, 0.1, 0.1, 0.1})};
    std::vector<const result_row*> block{&rows[0], &rows[1], &rows[2]};
    const size_ranking r = rank_rows(block);
    EXPECT_EQ(r.quickest, "fast");
    EXPECT_EQ(r.ranked, 3);
    EXPECT_EQ(r.processes, 4);
    EXPECT_DOUBLE_EQ(r.bytes_per_second, size / 0.1);
    ASSERT_TRUE(r.next && r.reference);
    // The ratio is of the figures the text prints (medians of the processes).
    EXPECT_DOUBLE_EQ(r.next->times, rows[1].statistics->figure / rows[2].statistics->figure);
    EXPECT_DOUBLE_EQ(r.reference->times, rows[0].statistics->figure / 0.1);
    EXPECT_EQ(line_of(rows, {.terse = true}), "quickest fast sse3 2.00 1.90 2.10 reference 4.05 3.90 4.20\n");
    EXPECT_EQ(line_of({row_of("fast", {0.05}, false)}, {.terse = true}), "quickest -\n");
}

TEST(rank_rows, each_size_and_team_of_a_run_apart) {
    std::vector<result_row> rows = {row_of("reference", {0.4}), row_of("fast", {0.1}), row_of("reference", {0.2}),
                                    row_of("fast", {0.3})};
    rows[2].size = rows[3].size = 1024;
    rows.push_back(row_of("fast", {0.1}));
    rows.back().team = 2;
    const std::vector<size_ranking> all = rankings_of(rows);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].quickest, "fast");
    EXPECT_EQ(all[1].quickest, "reference");
    EXPECT_EQ(all[1].size, 1024u);
    EXPECT_EQ(all[2].team, 2);
    EXPECT_FALSE(all[2].next);
}

TEST(text_report, rank_puts_the_rate_beside_each_figure_and_the_answer_after_each_size) {
    for (const bool terse : {false, true}) {
        std::ostringstream out;
        text_report report(out, {.terse = terse, .rank = true});
        report.size_start(size);
        for (const result_row& row : {row_of("reference", {0.001}), row_of("fast", {0.0001})}) {
            report.row_start(row);
            report.row_done(row);
        }
        report.size_done(size);
        EXPECT_EQ(out.str(), terse ? "1048576\n0.001 1.05\n0.0001 10.5\nquickest fast reference 10.00\n\n"
                                   : "\n string size: 1Mb\nreference:\t0.001 (1.05 GB/s)\nfast:\t0.0001 (10.5 GB/s)\n"
                                     " quickest: fast, 10.00x quicker than reference" + one_process + "\n");
    }
}

TEST(json_report, rank_states_the_answer_in_the_context_and_each_row_its_figure) {
    run_results results;
    results.rows = {row_of("reference", {0.4, 0.41, 0.39, 0.42, 0.40}), row_of("sse3", {0.2, 0.21, 0.19, 0.22, 0.2}),
                    row_of("fast", {0.1, 0.1, 0.101, 0.099, 0.1})};
    results.context.processes = 5;
    std::ostringstream plain, ranked;
    json_report(plain).finish(results);
    json_report(ranked, {.rank = true}).finish(results);
    const nlohmann::json context = nlohmann::json::parse(ranked.str()).at("context");
    EXPECT_FALSE(nlohmann::json::parse(plain.str()).at("context").contains("ostrivane_rank"));
    const nlohmann::json& answer = context.at("ostrivane_rank").at(0);
    EXPECT_EQ(answer.at("quickest"), "fast");
    EXPECT_EQ(answer.at("size"), size);
    EXPECT_EQ(answer.at("processes"), 5);
    EXPECT_EQ(answer.at("next").at("method"), "sse3");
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
