#pragma once
// A data source the command line can choose: its switch, and how a value of
// that switch becomes the source of a run. The program's table of sources
// (driver/sources.hpp) reads these and nothing else, so a new source is its
// own file and one line there.

#include <concepts>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/data_naming.hpp"
#include "data/data_source.hpp"

namespace ostrivane {

// What a run asks of the source it opens.
struct source_request {
    std::uint64_t most_bytes = 0;  // the most bytes of data the run reads: every buffer of its largest series
    std::uint64_t memory_budget = std::numeric_limits<std::uint64_t>::max();  // what the source may hold
};

// A source that cannot be opened for a run; what() is the whole line to show.
class data_switch_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A data source S that a switch chooses:
//   S::switch_prefix, S::value_name, S::usage   "/data:", "SHAPE" and its line in the usage text
//   S::value_error(value)      why a value of the switch is refused, or empty; checked before any run
//   S::two_values_error()      the error when two arguments give different values
//   S::naming_of(value)        how the reports name the data, known without opening it
//   S::repeat_refusal(value)   why "/repeat:"'s processes cannot each open it again, or empty
//   S::open(value, request)    the source for one run; throws data_switch_error
//   source.naming()            naming_of its value, with the size of data that has one
template <class S>
concept selectable_source =
    data_source<S> && std::move_constructible<S> &&
    requires(const S s, std::string_view text, const std::string& value, const source_request& request) {
        { S::switch_prefix } -> std::convertible_to<std::string_view>;
        { S::value_name } -> std::convertible_to<std::string_view>;
        { S::usage } -> std::convertible_to<std::string_view>;
        { S::value_error(text) } -> std::same_as<std::string>;
        { S::two_values_error() } -> std::same_as<std::string>;
        { S::naming_of(value) } -> std::same_as<data_naming>;
        { S::repeat_refusal(value) } -> std::same_as<std::string>;
        { S::open(value, request) } -> std::same_as<S>;
        { s.naming() } -> std::same_as<data_naming>;
    };

}  // namespace ostrivane
