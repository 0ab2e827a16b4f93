#include "driver/options.hpp"

#include <algorithm>

namespace ostrivane {

namespace {
bool given(std::span<const std::string> arguments, std::string_view option) {
    return std::any_of(arguments.begin(), arguments.end(), [option](const std::string& a) { return a == option; });
}
}  // namespace

options parse_options(std::span<const std::string> arguments) {
    return {given(arguments, full_switch), given(arguments, atomic_switch), given(arguments, terse_switch)};
}

}  // namespace ostrivane
