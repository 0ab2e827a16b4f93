#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/interrupt.hpp"

extern char** environ;

namespace ostrivane {

namespace {
// How often the wait for the child looks for a request to stop, to pass it on.
constexpr int stop_poll_ms = 100;

// Closes a descriptor once, at the end of its scope.
class descriptor {
public:
    explicit descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~descriptor() { reset(); }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const noexcept { return fd_; }
    void reset() noexcept {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// In the child between fork and exec: only async-signal-safe calls, and
// _exit on any failure (127, as a shell says of a program it cannot run).
[[noreturn]] void become_child(int out_fd, pid_t parent, char* const* argv) {
    // Killed with the parent. The parent may have died before this call,
    // which the check of getppid() then sees.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out_fd, STDOUT_FILENO) < 0) _exit(127);
    // The handlers this process installed do not survive exec; its default
    // dispositions are what the child starts from.
    execve("/proc/self/exe", argv, environ);
    _exit(127);
}
}  // namespace

child_result run_this_program(const std::vector<std::string>& arguments) {
    child_result result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {.output = {}, .status = 1, .started = false};
    descriptor read_end(fds[0]), write_end(fds[1]);
    // Everything exec needs, made before fork: the child may not allocate.
    std::string self = "/proc/self/exe";
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv{self.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return {.output = {}, .status = 1, .started = false};
    if (pid == 0) become_child(write_end.get(), parent, argv.data());
    write_end.reset();
    bool passed_on = false;
    for (;;) {
        if (!passed_on && interrupt_signal() != 0) {
            kill(pid, interrupt_signal());
            passed_on = true;
        }
        pollfd ready{read_end.get(), POLLIN, 0};
        if (poll(&ready, 1, stop_poll_ms) <= 0) continue;
        char chunk[1 << 16];
        const ssize_t n = read(read_end.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(chunk, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace ostrivane
