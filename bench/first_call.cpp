// The library's first count in a fresh process against its second, as a
// compressor's command-line tool makes them: the first also chooses the
// kernel (and binds the call). Starts itself RUNS times as a fresh process,
// each timing its first and second ostrivane_count_bytes of SIZE bytes, and
// prints the medians with the quartiles, in us.
//   first_call [RUNS [SIZE]]
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ostrivane/histogram.h"

extern char** environ;

namespace {

double now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

// One fresh process's two calls: prints "first second" in us.
int time_once(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 12345;
    for (auto& b : bytes) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    std::uint64_t counts[256];
    double took[2];
    for (double& t : took) {
        const double start = now_us();
        if (ostrivane_count_bytes(bytes.data(), size, counts) != 0) return 1;
        t = now_us() - start;
    }
    std::printf("%.2f %.2f\n", took[0], took[1]);
    return 0;
}

struct quartiles {
    double low, median, high;
};
quartiles of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 4], v[v.size() / 2], v[v.size() * 3 / 4]};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--once") return time_once(std::strtoull(argv[2], nullptr, 10));
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    std::string size = argc > 2 ? argv[2] : "16384";
    if (runs < 1) {
        std::fprintf(stderr, "usage: first_call [RUNS [SIZE]]\n");
        return 2;
    }
    std::vector<double> first, second, extra;
    for (int r = 0; r < runs; ++r) {
        int out[2];
        if (pipe(out) != 0) return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char once[] = "--once";
        char* child_argv[] = {argv[0], once, size.data(), nullptr};
        pid_t child = 0;
        const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, child_argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            std::fprintf(stderr, "first_call: cannot start itself\n");
            return 1;
        }
        char text[64] = {};
        const ssize_t n = read(out[0], text, sizeof text - 1);
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        double a = 0, b = 0;
        if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text, "%lf %lf", &a, &b) != 2) {
            std::fprintf(stderr, "first_call: a run failed\n");
            return 1;
        }
        first.push_back(a);
        second.push_back(b);
        extra.push_back(a - b);
    }
    std::printf("%d fresh processes, %s bytes, kernel %s; us, median (quartiles)\n", runs, size.c_str(),
                ostrivane_kernel_name());
    for (const auto& [name, values] : {std::pair{"first", &first}, {"second", &second}, {"first - second", &extra}}) {
        const quartiles q = of(*values);
        std::printf("%-16s %9.2f (%.2f to %.2f)\n", name, q.median, q.low, q.high);
    }
    return 0;
}
