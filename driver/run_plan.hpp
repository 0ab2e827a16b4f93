#pragma once
// The plan of a run: all that the switches ask for, read from them once
// (driver/options.hpp). The program, "/repeat:" and the run-length estimate
// read this and never the switches again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/sources.hpp"
#include "measure/run_loop.hpp"
#include "report/report_style.hpp"

namespace ostrivane {

inline constexpr std::uint64_t largest_size = std::uint64_t{1} << 27;  // 128 MiB
inline constexpr std::uint64_t smallest_size = std::uint64_t{1} << 22;  // 4 MiB
inline const size_plan default_sizes{largest_size, smallest_size};

// The bytes of data a run over `sizes` reads at most: every buffer of the
// largest size's series, back to back.
inline std::uint64_t data_bytes_used(const size_plan& sizes) noexcept {
    return buffers_per_series * sizes.largest();
}

// The team sizes of "/threads:": a list, or "all" (1, 2, 4, ... and the
// runtime's maximum), which depends on the runtime and is resolved by
// team_sizes().
struct team_list {
    bool all = false;
    std::vector<int> sizes = {};

    friend bool operator==(const team_list&, const team_list&) = default;
};

// The teams a list asks for, in order; "all" as 1, 2, 4, ... doubling while
// below max_threads, then max_threads.
std::vector<int> team_sizes(const team_list& list, int max_threads);

struct run_plan {
    report_style style = {};  // "/terse", "/full", "/cycles", "/rank"
    // The switch of the report format (driver/formats.hpp); empty: the text report.
    std::string_view format = {};
    bool with_atomic = false;  // "/atomic": the shared-counter rows too
    bool with_fast = false;    // "/fast": the fast and read rows too
    bool interleave = false;   // "/interleave": the rounds of one size's methods interleaved
    // "/methods:": only these rows, by label, in run order; empty: every row the switches choose.
    std::vector<std::string> methods = {};
    // The source of the test bytes (driver/sources.hpp): "/data:", "/file:".
    data_choice source = {};
    // "/threads:": one run of the whole plan per team size; none: the runtime's own team.
    std::optional<team_list> teams = std::nullopt;
    // "/sizes:": the buffer sizes, largest first, and whether the data's own
    // size ("file") is among them, known only once the data is read.
    size_plan sizes = default_sizes;
    bool sizes_with_data = false;
    // "/repeat:": the whole plan in this many fresh processes, each given
    // `process_arguments`; 0: once, here.
    int repeat = 0;
    std::vector<std::string> process_arguments = {};
    bool help = false;     // a usage text instead of a run
    bool version = false;  // the name and version instead of a run

    // The teams the run measures: those of "/threads:", or the runtime's own.
    std::vector<int> team_sizes(int max_threads) const {
        return teams ? ostrivane::team_sizes(*teams, max_threads) : std::vector<int>{max_threads};
    }

    friend bool operator==(const run_plan&, const run_plan&) = default;
};

}  // namespace ostrivane
