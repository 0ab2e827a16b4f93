#include "driver/options.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace ostrivane {

namespace {
bool given(std::span<const std::string> arguments, std::string_view option) {
    return std::any_of(arguments.begin(), arguments.end(), [option](const std::string& a) { return a == option; });
}

std::string known_shapes() {
    std::string list;
    for (data_shape s : data_shapes) list += (list.empty() ? "" : ", ") + std::string(shape_name(s));
    return list;
}

data_shape shape_from(std::span<const std::string> arguments) {
    std::optional<data_shape> chosen;
    for (const std::string& a : arguments) {
        if (!std::string_view(a).starts_with(data_switch_prefix)) continue;
        const std::string_view name = std::string_view(a).substr(data_switch_prefix.size());
        const std::optional<data_shape> shape = shape_named(name);
        if (!shape) throw option_error("unknown data shape \"" + std::string(name) + "\"; known shapes: " + known_shapes());
        if (chosen && *chosen != *shape) throw option_error("more than one data shape given; choose one of: " + known_shapes());
        chosen = shape;
    }
    return chosen.value_or(data_shape::uniform);
}

std::optional<std::string> file_from(std::span<const std::string> arguments) {
    std::optional<std::string> chosen;
    for (const std::string& a : arguments) {
        if (!std::string_view(a).starts_with(file_switch_prefix)) continue;
        std::string path = a.substr(file_switch_prefix.size());
        if (path.empty()) throw option_error("/file: needs the path of a file, or - for standard input");
        if (chosen && *chosen != path) throw option_error("more than one data file given; choose one");
        chosen = std::move(path);
    }
    return chosen;
}
}  // namespace

options parse_options(std::span<const std::string> arguments) {
    options o;
    o.full_listing = given(arguments, full_switch);
    o.with_atomic = given(arguments, atomic_switch);
    o.terse = given(arguments, terse_switch);
    if (given(arguments, csv_switch)) o.format = output_format::csv;
    o.with_fast = given(arguments, fast_switch);
    o.shape = shape_from(arguments);
    o.file = file_from(arguments);
    const bool shape_given = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
        return std::string_view(a).starts_with(data_switch_prefix);
    });
    if (o.file && shape_given) throw option_error("/file: and /data: both choose the data; give one of them");
    return o;
}

}  // namespace ostrivane
