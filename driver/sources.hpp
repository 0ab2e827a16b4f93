#pragma once
// The data sources a run can count, in one table: the option parser, the
// usage text, the program and "/repeat:" all read it. A new source is its
// file in data/ (a selectable_source) and a line here.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/data.hpp"

namespace ostrivane {

// A source opened for a run, alive as long as this is.
struct opened_data {
    std::shared_ptr<const void> owner;
    source_ref source;
    data_naming naming;
    // What tells its bytes from others' (data_fingerprint), for a source that
    // reads them; null for one that makes them from the run's seed alone.
    // Worked out only when asked: it is a pass over every byte, which only
    // "/repeat:" needs.
    std::uint64_t (*fingerprint_of)(const void* owner) = nullptr;
    std::uint64_t fingerprint() const { return fingerprint_of != nullptr ? fingerprint_of(owner.get()) : 0; }
};

struct data_source_kind {
    std::string_view switch_prefix;
    std::string_view value_name;  // what the usage text calls the switch's value
    std::string_view usage;       // its line in the usage text
    std::string (*value_error)(std::string_view value);
    std::string (*two_values_error)();
    data_naming (*naming_of)(const std::string& value);
    std::string (*repeat_refusal)(const std::string& value);
    opened_data (*open)(const std::string& value, const source_request& request);
};

template <selectable_source S>
opened_data open_source(const std::string& value, const source_request& request) {
    auto source = std::make_shared<const S>(S::open(value, request));
    std::uint64_t (*fingerprint_of)(const void*) = nullptr;
    if constexpr (requires { source->fingerprint(); })
        fingerprint_of = [](const void* owner) { return static_cast<const S*>(owner)->fingerprint(); };
    return {source, source_ref(*source), source->naming(), fingerprint_of};
}

template <selectable_source S>
inline constexpr data_source_kind source_kind{S::switch_prefix,    S::value_name,    S::usage,
                                              S::value_error,      S::two_values_error, S::naming_of,
                                              S::repeat_refusal,   open_source<S>};

// The first is the default source. Any two exclude each other: a run counts
// one source's data.
inline constexpr data_source_kind data_sources[] = {
    source_kind<generator_source>,
    source_kind<file_source>,
};

// Which source a run counts and the value of its switch: "/data:" and
// "skewed"; by default the generator's uniform bytes.
struct data_choice {
    std::string_view switch_prefix = generator_source::switch_prefix;
    std::string value = std::string(generator_source{}.name());

    friend bool operator==(const data_choice&, const data_choice&) = default;
};

// The source whose switch is `switch_prefix` (one of the table's).
inline const data_source_kind& data_source_for(std::string_view switch_prefix) {
    for (const data_source_kind& k : data_sources)
        if (k.switch_prefix == switch_prefix) return k;
    return data_sources[0];
}

// Opens the chosen source for a run; throws data_switch_error.
inline opened_data open_data(const data_choice& choice, const source_request& request) {
    return data_source_for(choice.switch_prefix).open(choice.value, request);
}

}  // namespace ostrivane
