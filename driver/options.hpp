#pragma once
// The command-line switches.

#include <span>
#include <string>
#include <string_view>

namespace ostrivane {

inline constexpr std::string_view full_switch = "/full";
inline constexpr std::string_view atomic_switch = "/atomic";
inline constexpr std::string_view terse_switch = "/terse";

struct options {
    bool full_listing = false;
    bool with_atomic = false;
    bool terse = false;
};

// A switch is on when some argument equals it exactly (same case, same length);
// anything else is ignored, and order and repetition do not matter.
options parse_options(std::span<const std::string> arguments);

}  // namespace ostrivane
