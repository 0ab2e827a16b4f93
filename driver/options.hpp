#pragma once
// The command-line switches, read into the plan of a run.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/option_error.hpp"
#include "driver/run_plan.hpp"
#include "driver/sizes.hpp"

namespace ostrivane {

inline constexpr std::string_view full_switch = "/full";
inline constexpr std::string_view atomic_switch = "/atomic";
inline constexpr std::string_view terse_switch = "/terse";
inline constexpr std::string_view fast_switch = "/fast";
inline constexpr std::string_view cycles_switch = "/cycles";
inline constexpr std::string_view interleave_switch = "/interleave";
inline constexpr std::string_view rank_switch = "/rank";
inline constexpr std::string_view threads_switch_prefix = "/threads:";
inline constexpr std::string_view methods_switch_prefix = "/methods:";
inline constexpr std::string_view repeat_switch_prefix = "/repeat:";
inline constexpr std::string_view help_switches[] = {"/help", "--help", "-h"};
inline constexpr std::string_view version_switch = "--version";

// The largest team a list may ask for (beyond any machine this runs on); the
// largest buffer is in driver/sizes.hpp.
inline constexpr int max_team_size = 4096;
// "/repeat:": at least two processes, so that there is a spread to tell.
inline constexpr int min_repeat = 2;
inline constexpr int max_repeat = 100;

// A switch is on when some argument equals it exactly (same case, same length);
// anything else is ignored, and order and repetition do not matter. The rest
// of an argument that starts with a data source's switch ("/data:") is its
// value, which the source must accept, the same in every such argument.
run_plan parse_options(std::span<const std::string> arguments);

// The arguments of each process of a "/repeat:" run: the switches given, less
// "/repeat:" and the format switches, and "/json", which the parent reads back.
std::vector<std::string> process_arguments(std::span<const std::string> arguments);

// Whether `argument` is one of the switches, or starts with a switch that
// takes a value ("/sizes:"): what parse_options() does not ignore.
bool is_switch(std::string_view argument);

// For each ignored argument that looks like a switch (it begins with "/" or
// "-"), the line that says so, naming the nearest switch where one is close:
// `ignored "/jsno" (did you mean /json?)`.
std::vector<std::string> ignored_switches(std::span<const std::string> arguments);

}  // namespace ostrivane
