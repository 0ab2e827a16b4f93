#pragma once
// Reading the one-value text files of sysfs and /proc.

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>

namespace ostrivane {

// The file's first line without its line break; empty when it cannot be read.
inline std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A whole decimal number of at least 0; -1 for anything else.
inline int to_int(std::string_view text) noexcept {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value >= 0 ? value : -1;
}

}  // namespace ostrivane
