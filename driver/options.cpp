#include "driver/options.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "driver/formats.hpp"
#include "driver/sizes.hpp"
#include "driver/sources.hpp"
#include "parallel/run_order.hpp"
#include "utility/printable.hpp"

namespace ostrivane {

namespace {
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

size_list sizes_from(std::string_view list) { return sizes_in(entries(list, sizes_switch_prefix)); }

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

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

using argument_list = std::span<const std::string>;

// A format's switch: any two exclude each other, since a run writes one format.
void read_format(const command_switch& self, argument_list arguments, run_plan& plan) {
    if (!self.given(arguments)) return;
    if (!plan.format.empty())
        throw option_error(std::string(plan.format) + " and " + std::string(self.name) +
                           " both choose the format; give one of them");
    plan.format = self.name;
}

// A source's switch: the same value in every argument, which the source
// accepts, and no other source's switch besides (refused once both have
// checked their values).
void read_source(const command_switch& self, argument_list arguments, run_plan& plan) {
    const data_source_kind& kind = data_source_for(self.name);
    std::optional<std::string> value;
    for (const std::string& a : arguments) {
        if (!self.matches(a)) continue;
        std::string given = a.substr(self.name.size());
        if (const std::string error = kind.value_error(given); !error.empty()) throw option_error(error);
        if (value && *value != given) throw option_error(kind.two_values_error());
        value = std::move(given);
    }
    if (!value) return;
    for (const data_source_kind& earlier : data_sources) {
        if (earlier.switch_prefix == self.name) break;
        if (std::any_of(arguments.begin(), arguments.end(),
                        [&](const std::string& a) { return a.starts_with(earlier.switch_prefix); }))
            throw option_error(std::string(self.name) + " and " + std::string(earlier.switch_prefix) +
                               " both choose the data; give one of them");
    }
    plan.source = data_choice{kind.switch_prefix, std::move(*value)};
}

int repeat_from(std::string_view text) {
    // One range in one message, whatever is wrong with the number.
    try {
        const int n = number_in(text, max_repeat, repeat_switch_prefix);
        if (n >= min_repeat) return n;
    } catch (const option_error&) {
    }
    throw option_error("/repeat: needs " + std::to_string(min_repeat) + " to " + std::to_string(max_repeat) +
                       " processes; \"" + printable(text) + "\" is not");
}

// The table itself, in the order command_switches() promises.
std::vector<command_switch> every_switch() {
    std::vector<command_switch> all{
        {"/full", "", "the ten middle round times instead of their mean",
         [](const command_switch& s, argument_list a, run_plan& p) { p.style.full_listing = s.given(a); }},
        {"/atomic", "", "add the shared-counter methods (a run of minutes)",
         [](const command_switch& s, argument_list a, run_plan& p) { p.with_atomic = s.given(a); }},
        {"/terse", "", "numbers only, without labels or banner text",
         [](const command_switch& s, argument_list a, run_plan& p) { p.style.terse = s.given(a); }},
        {"/fast", "", "add fast, parallel/fast, read and parallel/read",
         [](const command_switch& s, argument_list a, run_plan& p) { p.with_fast = s.given(a); }},
        {"/cycles", "", "each figure's cycles per byte and the core's share",
         [](const command_switch& s, argument_list a, run_plan& p) { p.style.cycles = s.given(a); }},
        {"/interleave", "", "the rounds of one size's methods interleaved, shuffled",
         [](const command_switch& s, argument_list a, run_plan& p) { p.interleave = s.given(a); }},
        {"/rank", "", "GiB/s beside each figure; per size the quickest, by how much",
         [](const command_switch& s, argument_list a, run_plan& p) { p.style.rank = s.given(a); }},
    };
    for (const report_format& f : report_formats)
        if (!f.switch_name.empty()) all.push_back({f.switch_name, "", f.usage, read_format});
    for (const data_source_kind& k : data_sources) all.push_back({k.switch_prefix, k.value_name, k.usage, read_source});
    all.insert(all.end(), {
        {threads_switch_prefix, "LIST", "the whole run once per team size: 1,2,4 or all",
         [](const command_switch& s, argument_list a, run_plan& p) { p.teams = one_list<team_list>(a, s.name, teams_from); }},
        {methods_switch_prefix, "LIST", "only these rows, by label: sse3,fast,parallel/fast",
         [](const command_switch& s, argument_list a, run_plan& p) {
             p.methods = one_list<std::vector<std::string>>(a, s.name, methods_from).value_or(std::vector<std::string>{});
         }},
        {sizes_switch_prefix, "LIST",
         "these buffer sizes: 128M,256K,100B (a plain number is MiB),\n"
         "1B to below 2 GiB; file: the size of the /file: data",
         [](const command_switch& s, argument_list a, run_plan& p) {
             const std::optional<size_list> sizes = one_list<size_list>(a, s.name, sizes_from);
             if (!sizes) return;
             p.sizes = sizes->sizes;
             p.sizes_with_data = sizes->data_size;
             // The data's own size needs data that has one: read after the sources.
             if (p.sizes_with_data && p.source.switch_prefix != file_source::switch_prefix)
                 throw option_error(std::string(s.name) + std::string(data_size_entry) +
                                    " needs /file:PATH, the data whose size it is");
         }},
        {repeat_switch_prefix, "N", "the whole run in N fresh processes (2 to 100), their median",
         [](const command_switch& s, argument_list a, run_plan& p) {
             p.repeat = one_list<int>(a, s.name, repeat_from).value_or(0);
             if (p.repeat > 0) p.process_arguments = process_arguments(a);
         }},
        {"/help", "", "this text", [](const command_switch& s, argument_list a, run_plan& p) { p.help = s.given(a); },
         {"--help", "-h"}},
        {"--version", "", "the name and version",
         [](const command_switch& s, argument_list a, run_plan& p) { p.version = s.given(a); }},
    });
    return all;
}

// The edits (insert, delete, replace, swap two neighbours) from a to b,
// letter case aside.
std::size_t edits_between(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// A mistyped argument is taken for a switch at most this many edits away,
// and at most one edit for every three of its characters: "-v" is not "-h".
constexpr std::size_t close_edits = 2;
std::size_t edits_allowed(std::string_view argument) { return std::min(close_edits, argument.size() / 3); }
}  // namespace

bool command_switch::matches(std::string_view argument) const noexcept {
    const auto is = [&](std::string_view n) { return !n.empty() && (takes_a_value() ? argument.starts_with(n) : argument == n); };
    return is(name) || is(aliases[0]) || is(aliases[1]);
}

bool command_switch::given(std::span<const std::string> arguments) const noexcept {
    return std::any_of(arguments.begin(), arguments.end(), [this](const std::string& a) { return matches(a); });
}

std::span<const command_switch> command_switches() {
    static const std::vector<command_switch> all = every_switch();
    return all;
}

bool is_switch(std::string_view argument) {
    return std::any_of(command_switches().begin(), command_switches().end(),
                       [&](const command_switch& s) { return s.matches(argument); });
}

std::vector<std::string> ignored_switches(std::span<const std::string> arguments) {
    std::vector<std::string> lines;
    for (const std::string& a : arguments) {
        if (!(a.starts_with('/') || a.starts_with('-')) || is_switch(a)) continue;
        // A switch with a value is compared up to its colon, and suggested with the value.
        const std::size_t colon = a.find(':');
        std::string_view nearest;
        std::size_t fewest = edits_allowed(a) + 1;
        for (const command_switch& s : command_switches())
            for (const std::string_view name : {s.name, s.aliases[0], s.aliases[1]}) {
                if (name.empty()) continue;
                const std::string_view head = s.takes_a_value() && colon != std::string::npos
                                                  ? std::string_view(a).substr(0, colon + 1)
                                                  : std::string_view(a);
                if (const std::size_t e = edits_between(head, name); e < fewest) fewest = e, nearest = name;
            }
        std::string line = "ignored \"" + printable(a) + "\"";
        if (!nearest.empty()) {
            const std::string value = nearest.ends_with(':') && colon != std::string::npos ? a.substr(colon + 1) : "";
            line += " (did you mean " + std::string(nearest) + printable(value) + "?)";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> process_arguments(std::span<const std::string> arguments) {
    std::vector<std::string> kept;
    for (const std::string& a : arguments) {
        const bool format = std::any_of(std::begin(report_formats), std::end(report_formats),
                                        [&](const report_format& f) { return !f.switch_name.empty() && a == f.switch_name; });
        // Arguments the program ignores stay with this process, which says so once.
        if (format || std::string_view(a).starts_with(repeat_switch_prefix) || !is_switch(a)) continue;
        kept.push_back(a);
    }
    kept.emplace_back(json_switch);
    return kept;
}

run_plan parse_options(std::span<const std::string> arguments) {
    run_plan plan;
    for (const command_switch& s : command_switches()) s.read(s, arguments, plan);
    return plan;
}

}  // namespace ostrivane
