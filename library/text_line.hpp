#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace ostrivane {

// One line of text in a buffer of its own, so that no choice allocates.
struct text_line {
    static constexpr std::size_t capacity = 256;
    char text[capacity] = {};
    std::size_t length = 0;

    // Appends as much of `more` as fits.
    void append(std::string_view more) noexcept {
        // One byte stays for the terminating zero.
        const std::size_t n = std::min(more.size(), capacity - 1 - length);
        std::memcpy(text + length, more.data(), n);
        length += n;
        text[length] = '\0';
    }
    std::string_view view() const noexcept { return {text, length}; }
};

}  // namespace ostrivane
