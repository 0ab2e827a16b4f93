#pragma once
// The command-line switches.

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "driver/sources.hpp"

namespace ostrivane {

inline constexpr std::string_view full_switch = "/full";
inline constexpr std::string_view atomic_switch = "/atomic";
inline constexpr std::string_view terse_switch = "/terse";
inline constexpr std::string_view fast_switch = "/fast";
inline constexpr std::string_view cycles_switch = "/cycles";
inline constexpr std::string_view interleave_switch = "/interleave";
inline constexpr std::string_view threads_switch_prefix = "/threads:";
inline constexpr std::string_view methods_switch_prefix = "/methods:";
inline constexpr std::string_view sizes_switch_prefix = "/sizes:";
inline constexpr std::string_view repeat_switch_prefix = "/repeat:";
inline constexpr std::string_view help_switches[] = {"/help", "--help", "-h"};
inline constexpr std::string_view version_switch = "--version";

// The largest team a list may ask for (beyond any machine this runs on), and
// the largest buffer in MiB: below 2^31 bytes, so that no method's signed
// 32-bit counter can pass 2^31 - 1, even with every byte one value.
inline constexpr int max_team_size = 4096;
inline constexpr int max_size_mib = 2047;
// "/repeat:": at least two processes, so that there is a spread to tell.
inline constexpr int min_repeat = 2;
inline constexpr int max_repeat = 100;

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

struct options {
    bool full_listing = false;
    bool with_atomic = false;
    bool terse = false;
    // The switch of the report format (driver/formats.hpp); empty: the text report.
    std::string_view format = {};
    bool with_fast = false;
    // The source of the test bytes (driver/sources.hpp): "/data:", "/file:".
    data_choice data = {};
    // "/threads:": one run of the whole plan per team size.
    std::optional<team_list> teams = std::nullopt;
    // "/methods:": only these rows, by label; empty: every row the switches choose.
    std::vector<std::string> methods = {};
    // "/sizes:": these buffer sizes in MiB, largest first; empty: the six of the default run.
    std::vector<int> sizes_mib = {};
    // "/repeat:": the whole plan in this many fresh processes; 0: once, here.
    int repeat = 0;
    bool help = false;     // a usage text instead of a run
    bool version = false;  // the name and version instead of a run
    bool cycles = false;      // "/cycles": cycles per byte and the core's share in the text report
    bool interleave = false;  // "/interleave": the rounds of one size's methods interleaved

    friend bool operator==(const options&, const options&) = default;
};

// A data source's switch with a value it refuses, two with different values,
// or two sources' switches; a /threads:, /methods: or /sizes: list with a bad
// entry, or two different lists for one of them.
class option_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A switch is on when some argument equals it exactly (same case, same length);
// anything else is ignored, and order and repetition do not matter. The rest
// of an argument that starts with a data source's switch ("/data:") is its
// value, which the source must accept, the same in every such argument.
options parse_options(std::span<const std::string> arguments);

// Whether `argument` is one of the switches, or starts with a switch that
// takes a value ("/sizes:"): what parse_options() does not ignore.
bool is_switch(std::string_view argument);

// For each ignored argument that looks like a switch (it begins with "/" or
// "-"), the line that says so, naming the nearest switch where one is close:
// `ignored "/jsno" (did you mean /json?)`.
std::vector<std::string> ignored_switches(std::span<const std::string> arguments);

}  // namespace ostrivane
