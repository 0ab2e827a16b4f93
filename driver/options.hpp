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

// One switch of the command line: a new switch is its entry in
// command_switches() and its use of the plan.
struct command_switch {
    std::string_view name;        // as typed; a switch that takes a value ends with ':'
    std::string_view value_name;  // what the usage text calls the value ("LIST"); empty without one
    std::string_view usage;       // its line in the usage text; each '\n' starts another
    // Reads every argument of the switch into the plan; throws option_error.
    void (*read)(const command_switch& self, std::span<const std::string> arguments, run_plan& plan);
    std::string_view aliases[2] = {};  // other names of the same switch, shown on its line

    // Whether `argument` is this switch: the same text, or for a switch that
    // takes a value the same beginning.
    bool matches(std::string_view argument) const noexcept;
    // Whether some argument is this switch.
    bool given(std::span<const std::string> arguments) const noexcept;
    bool takes_a_value() const noexcept { return name.ends_with(':'); }
};

// Every switch, in the order of the usage text and of reading: the on/off
// switches, the report formats (driver/formats.hpp), the data sources
// (driver/sources.hpp), the lists, help and the version. A switch read
// later may use what an earlier one put in the plan ("/sizes:file" the data).
std::span<const command_switch> command_switches();

inline constexpr std::string_view threads_switch_prefix = "/threads:";
inline constexpr std::string_view methods_switch_prefix = "/methods:";
inline constexpr std::string_view repeat_switch_prefix = "/repeat:";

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

// Whether `argument` is one of command_switches(): what parse_options() does
// not ignore.
bool is_switch(std::string_view argument);

// For each ignored argument that looks like a switch (it begins with "/" or
// "-"), the line that says so, naming the nearest switch where one is close:
// `ignored "/jsno" (did you mean /json?)`.
std::vector<std::string> ignored_switches(std::span<const std::string> arguments);

}  // namespace ostrivane
