#pragma once
// The rounds whose check failed, by row: heard like a report format, so that
// the run can end by saying which rows failed, whatever format it wrote.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "measure/series.hpp"
#include "report/report_writer.hpp"

namespace ostrivane {

class failed_rounds {
public:
    void run_start(const run_info& info) { team_ = info.max_threads, teams_ += 1; }
    void size_start(std::uint64_t size) { size_ = size; }
    void method_start(std::string_view label) { label_ = label, failed_here_ = 0; }
    void round_done(const round_result& result) {
        if (result.checked && !result.verified) ++failed_here_;
    }
    void method_done(const round_times&);
    void size_done(std::uint64_t) {}
    void run_end() {}
    void finish(bool) {}

    std::uint64_t rounds() const noexcept { return rounds_; }
    // "3 rounds failed their check: sse3 at 128 MiB (2), fast at 4 MiB (1)";
    // under a team list each row names its team.
    std::string summary() const;

private:
    struct row {
        std::string label;
        std::uint64_t size;
        int team;
        int rounds;
    };
    std::vector<row> rows_;
    std::uint64_t rounds_ = 0, size_ = 0;
    std::string_view label_;
    int team_ = 1, teams_ = 0, failed_here_ = 0;
};

}  // namespace ostrivane
