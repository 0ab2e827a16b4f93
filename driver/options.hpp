#pragma once
// The command-line switches.

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/data_shape.hpp"

namespace ostrivane {

inline constexpr std::string_view full_switch = "/full";
inline constexpr std::string_view atomic_switch = "/atomic";
inline constexpr std::string_view terse_switch = "/terse";
inline constexpr std::string_view csv_switch = "/csv";
inline constexpr std::string_view fast_switch = "/fast";
inline constexpr std::string_view data_switch_prefix = "/data:";
inline constexpr std::string_view file_switch_prefix = "/file:";

// The report formats; a new one is its file in report/ and a value here.
enum class output_format { text, csv };

struct options {
    bool full_listing = false;
    bool with_atomic = false;
    bool terse = false;
    output_format format = output_format::text;
    bool with_fast = false;
    data_shape shape = data_shape::uniform;
    // The path of "/file:", whose bytes replace the generator's ("-": standard input).
    std::optional<std::string> file = std::nullopt;

    friend bool operator==(const options&, const options&) = default;
};

// A /data: switch that names no known shape, or two that name different ones;
// a /file: switch without a path, two naming different paths, or one beside /data:.
class option_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A switch is on when some argument equals it exactly (same case, same length);
// anything else is ignored, and order and repetition do not matter. Every
// argument that starts with "/data:" must name a known shape, the same one;
// the rest of an argument that starts with "/file:" is a path, spaces and all.
options parse_options(std::span<const std::string> arguments);

}  // namespace ostrivane
