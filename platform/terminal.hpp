#pragma once
// What a terminal says of itself.

namespace ostrivane {

// Back to the line's start, and clear it: the terminal's own way to redraw
// a status line, or to write over it.
inline constexpr const char* clear_terminal_line = "\r\033[K";

// The width in columns of the terminal on descriptor `fd`; 0 when it is no
// terminal or does not say.
int terminal_columns(int fd) noexcept;

}  // namespace ostrivane
