#pragma once
// Another run of this very program as a child process: its standard output
// read through a pipe, its standard input empty, its standard error this
// process's, and a request to stop passed on to it.

#include <string>
#include <vector>

namespace ostrivane {

// How a child ended, and what it wrote to standard output.
struct child_result {
    std::string output;
    int status = 0;  // exit status, or -1 when ended by a signal
    int signal = 0;  // the signal that ended it, or 0
    bool started = true;
};

// Runs /proc/self/exe with `arguments` and waits for it. The child has a
// process group of its own, so that a Ctrl-C at the terminal reaches it once,
// from here: while it runs, the first request to stop this process
// (platform/interrupt.hpp) is sent on to it. It is killed if this process
// dies first (any signal, SIGKILL too), so that no child outlives its parent.
child_result run_this_program(const std::vector<std::string>& arguments);

}  // namespace ostrivane
