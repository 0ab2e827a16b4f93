#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "driver/program.hpp"
#include "platform/standard_descriptors.hpp"

namespace {
// The progress line goes to a terminal on standard error, but not to the one
// standard output shows too: there its carriage returns would overwrite the
// report's half-written lines.
bool progress_has_a_terminal_of_its_own() {
    if (isatty(STDERR_FILENO) != 1) return false;
    if (isatty(STDOUT_FILENO) != 1) return true;
    struct stat out {}, err {};
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
    return out.st_rdev != err.st_rdev;
}
}  // namespace

int main(int argc, char** argv) {
    ostrivane::hold_closed_standard_descriptors();
    std::ios::sync_with_stdio(false);
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        return ostrivane::run_command_line(arguments, std::cout, std::cerr, progress_has_a_terminal_of_its_own());
    } catch (const std::exception& e) {
        std::cerr << "ostrivane: " << e.what() << std::endl;
        return 1;
    }
}
