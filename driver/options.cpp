#include "driver/options.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "driver/run_plan.hpp"
#include "platform/printable.hpp"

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
        if (!shape) throw option_error("unknown data shape \"" + printable(name) + "\"; known shapes: " + known_shapes());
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

// The entries of a comma-separated list; an empty list or entry is an error.
std::vector<std::string_view> entries(std::string_view list, std::string_view what) {
    std::vector<std::string_view> parts;
    if (list.empty()) throw option_error(std::string(what) + " needs a comma-separated list");
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view part = list.substr(0, comma);
        if (part.empty()) throw option_error(std::string(what) + " has an empty entry");
        parts.push_back(part);
        if (comma == std::string_view::npos) return parts;
        list.remove_prefix(comma + 1);
    }
}

// A whole number from 1 to `most`, in decimal digits only.
int number_in(std::string_view entry, int most, std::string_view what) {
    int value = 0;
    bool fits = !entry.empty();
    for (const char c : entry) {
        if (c < '0' || c > '9') {
            fits = false;
            break;
        }
        value = value * 10 + (c - '0');
        if (value > most) break;
    }
    if (!fits || value < 1 || value > most)
        throw option_error(std::string(what) + " entries are whole numbers from 1 to " + std::to_string(most) +
                           "; \"" + printable(entry) + "\" is not");
    return value;
}

// Every argument with `prefix`, parsed by `parse`; two that differ are an error.
template <class T, class Parse>
std::optional<T> one_list(std::span<const std::string> arguments, std::string_view prefix, Parse parse) {
    std::optional<T> chosen;
    for (const std::string& a : arguments) {
        if (!std::string_view(a).starts_with(prefix)) continue;
        T value = parse(std::string_view(a).substr(prefix.size()));
        if (chosen && *chosen != value)
            throw option_error("two different " + std::string(prefix) + " lists given; choose one");
        chosen = std::move(value);
    }
    return chosen;
}

team_list teams_from(std::string_view list) {
    if (list == "all") return {.all = true};
    team_list teams;
    for (std::string_view entry : entries(list, threads_switch_prefix)) {
        const int team = number_in(entry, max_team_size, threads_switch_prefix);
        // Each team once, in the order given, as a repeated size runs once.
        if (std::find(teams.sizes.begin(), teams.sizes.end(), team) == teams.sizes.end()) teams.sizes.push_back(team);
    }
    return teams;
}

std::vector<int> sizes_from(std::string_view list) {
    std::vector<int> sizes;
    for (std::string_view entry : entries(list, sizes_switch_prefix))
        sizes.push_back(number_in(entry, max_size_mib, sizes_switch_prefix));
    // Largest first, each once, as the default sizes run.
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

std::vector<std::string> methods_from(std::string_view list) {
    const std::vector<std::string> known = run_order_labels();
    std::vector<std::string> chosen;
    for (std::string_view entry : entries(list, methods_switch_prefix)) {
        if (std::find(known.begin(), known.end(), entry) == known.end()) {
            std::string names;
            for (const std::string& k : known) names += (names.empty() ? "" : ", ") + k;
            throw option_error("unknown method \"" + printable(entry) + "\"; known methods: " + names);
        }
        if (std::find(chosen.begin(), chosen.end(), entry) == chosen.end()) chosen.emplace_back(entry);
    }
    // In run order, so that two lists of the same methods are the same list.
    std::sort(chosen.begin(), chosen.end(), [&](const std::string& a, const std::string& b) {
        return std::find(known.begin(), known.end(), a) < std::find(known.begin(), known.end(), b);
    });
    return chosen;
}
}  // namespace

std::vector<int> team_sizes(const team_list& list, int max_threads) {
    if (!list.all) return list.sizes;
    std::vector<int> sizes;
    for (int t = 1; t < max_threads; t *= 2) sizes.push_back(t);
    sizes.push_back(std::max(max_threads, 1));
    return sizes;
}

options parse_options(std::span<const std::string> arguments) {
    options o;
    o.full_listing = given(arguments, full_switch);
    o.with_atomic = given(arguments, atomic_switch);
    o.terse = given(arguments, terse_switch);
    if (given(arguments, csv_switch)) o.format = output_format::csv;
    if (given(arguments, json_switch)) {
        if (o.format == output_format::csv) throw option_error("/csv and /json both choose the format; give one of them");
        o.format = output_format::json;
    }
    o.with_fast = given(arguments, fast_switch);
    o.shape = shape_from(arguments);
    o.file = file_from(arguments);
    const bool shape_given = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
        return std::string_view(a).starts_with(data_switch_prefix);
    });
    if (o.file && shape_given) throw option_error("/file: and /data: both choose the data; give one of them");
    o.teams = one_list<team_list>(arguments, threads_switch_prefix, teams_from);
    o.methods = one_list<std::vector<std::string>>(arguments, methods_switch_prefix, methods_from).value_or(
        std::vector<std::string>{});
    o.sizes_mib = one_list<std::vector<int>>(arguments, sizes_switch_prefix, sizes_from).value_or(std::vector<int>{});
    o.repeat = one_list<int>(arguments, repeat_switch_prefix, [](std::string_view text) {
                   const int n = number_in(text, max_repeat, repeat_switch_prefix);
                   if (n < min_repeat)
                       throw option_error("/repeat: needs " + std::to_string(min_repeat) + " to " +
                                          std::to_string(max_repeat) + " processes; \"" + printable(text) + "\" is not");
                   return n;
               }).value_or(0);
    o.help = std::any_of(std::begin(help_switches), std::end(help_switches),
                         [&](std::string_view h) { return given(arguments, h); });
    o.version = given(arguments, version_switch);
    return o;
}

}  // namespace ostrivane
