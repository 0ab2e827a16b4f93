#include "instruments/thread_states.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ostrivane {

bool stat_line_says_running(std::string_view line) noexcept {
    // "tid (comm) S ...": the name may hold spaces and parentheses, so the
    // state is the first letter after the last ')'.
    const std::size_t close = line.rfind(')');
    return close != std::string_view::npos && close + 2 < line.size() && line[close + 2] == 'R';
}

namespace {
// Reads one small file with plain system calls: the census runs before
// nearly every timed count, so it stays cheap (a few microseconds a thread).
int read_small_file(const char* path, char* text, int capacity) noexcept {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = ::read(fd, text, static_cast<std::size_t>(capacity));
    ::close(fd);
    return static_cast<int>(n);
}
}  // namespace

thread_census census_other_threads() {
    thread_census census;
    DIR* const tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return census;
    const long self = ::syscall(SYS_gettid);
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        if (std::strtol(entry->d_name, nullptr, 10) == self) continue;
        char path[sizeof "/proc/self/task//stat" + sizeof entry->d_name];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
        char text[512];
        const int n = read_small_file(path, text, sizeof text);
        if (n <= 0) continue;  // the thread ended meanwhile
        if (stat_line_says_running({text, static_cast<std::size_t>(n)}))
            ++census.running;
        else
            ++census.waiting;
    }
    ::closedir(tasks);
    return census;
}

}  // namespace ostrivane
