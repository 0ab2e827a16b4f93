#pragma once
// The JSON report, in the layout of Google Benchmark's JSON reporter, so that
// the tools around that format (its compare.py, dashboards) read it.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "measure/series.hpp"
#include "platform/cpu_load.hpp"
#include "platform/machine.hpp"
#include "platform/round_trip.hpp"
#include "report/report_writer.hpp"

namespace ostrivane {

// What the context says beyond the machine.
struct json_context {
    machine_info machine;
    const cpu_load_meter* load = nullptr;  // since the run started; read when the document is written
    int max_threads = 1;          // the OpenMP runtime's maximum team
    std::string instruction_set;  // the kernel "fast" uses
    std::optional<round_trip_range> round_trips = std::nullopt;  // before the first size; none for a team of one
};

// The context of this run: the machine now, the compiler of this build, and
// how far apart the team's CPUs lie (measured now, outside any timed count).
json_context current_json_context(int max_threads, const cpu_load_meter* load = nullptr);

class json_report {
public:
    // name_teams: the names end in "/threads:N" (a run with a team list).
    json_report(std::ostream& out, json_context context, bool name_teams);

    void run_start(const run_info& info);
    void size_start(std::uint64_t size) { size_ = size; }
    void method_start(std::string_view label) { label_ = label; }
    void round_done(const round_result& result) { rounds_.push_back(result); }
    void method_done(const round_times& times);
    void size_done(std::uint64_t) {}
    void run_end() {}
    // Writes the whole document; nothing is written before. An interrupted
    // run holds the rounds it did (of a method it did not finish, without
    // aggregates) and says "interrupted": true in its context.
    void finish(bool interrupted);

    // One entry of "benchmarks": a timed round, or an aggregate of a series.
    struct entry {
        std::string name, run_name, aggregate;  // aggregate empty: an iteration
        int family = 0, instance = 0, repetition = 0, threads = 1;
        double real_ns = 0, cpu_ns = 0, bytes_per_second = 0;
        bool checked = true, verified = true;
    };

private:
    // The entries of the rounds heard since method_start, and with_aggregates
    // their mean, median, stddev and cv.
    void add_rounds(bool with_aggregates);

    std::ostream& out_;
    json_context context_;
    bool name_teams_;
    std::string data_;
    int team_ = 1;
    std::uint64_t size_ = 0;
    std::string_view label_;
    std::vector<round_result> rounds_;
    std::vector<std::string> families_;
    std::vector<int> instances_;
    std::vector<entry> entries_;
};

}  // namespace ostrivane
