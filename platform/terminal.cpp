/*
 * Reads a terminal's width through one ioctl, folding every failure into 0.
 */
#include "platform/terminal.hpp"

#include <sys/ioctl.h>

namespace ostrivane {

int terminal_columns(int fd) noexcept {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace ostrivane
