#pragma once
// What a terminal says of itself.

namespace ostrivane {

// The width in columns of the terminal on descriptor `fd`; 0 when it is no
// terminal or does not say.
int terminal_columns(int fd) noexcept;

}  // namespace ostrivane
