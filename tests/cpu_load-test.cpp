#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "instruments/cpu_load.hpp"

namespace ostrivane {
namespace {

TEST(cpu_load_meter, counts_another_process_that_keeps_a_core_busy) {
    const cpu_load_meter meter;
    const pid_t child = fork();
    if (child == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < until) {
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child's core, whatever else the machine does meanwhile.
    EXPECT_GE(meter.others_busy_cores(), 0.6);
}

// The cores others kept busy over `window`, with `own_threads` threads of
// this process spinning meanwhile; `own_cores` is what those used.
double others_beside(int own_threads, std::chrono::milliseconds window, double& own_cores) {
    const cpu_load_meter meter;
    const double own_before = process_cpu_seconds();
    const auto until = std::chrono::steady_clock::now() + window;
    std::vector<std::thread> spinning;
    for (int i = 0; i < own_threads; ++i)
        spinning.emplace_back([until] {
            while (std::chrono::steady_clock::now() < until) {
            }
        });
    if (own_threads == 0) std::this_thread::sleep_until(until);
    for (std::thread& t : spinning) t.join();
    own_cores = (process_cpu_seconds() - own_before) / std::chrono::duration<double>(window).count();
    return meter.others_busy_cores();
}

TEST(cpu_load_meter, leaves_out_the_processs_own_threads) {
    // Two threads of its own busy. The other processes' share is measured
    // just before and just after, without them, so that the test holds
    // beside other load: a meter that counted the own threads would read
    // about two cores above the others' share. An attempt whose two quiet
    // windows disagree by more than half a core says nothing and is
    // repeated; a machine that never holds still that long is too busy to judge.
    constexpr std::chrono::milliseconds window{250};
    constexpr double steady_enough = 0.5;
    for (int attempt = 0; attempt < 6; ++attempt) {
        double own = 0, unused = 0;
        const double before = others_beside(0, window, unused);
        const double beside_own = others_beside(2, window, own);
        const double after = others_beside(0, window, unused);
        if (std::abs(after - before) > steady_enough) continue;
        // The threads must have run most of the window, or there is nothing to leave out.
        if (own < 1.5) continue;
        EXPECT_GE(beside_own, 0.0);
        EXPECT_LT(beside_own - (before + after) / 2, 1.0)
            << "others " << before << " and " << after << " cores alone, " << beside_own << " beside " << own
            << " cores of the process's own threads";
        return;
    }
    GTEST_SKIP() << "the other processes' load changed by more than " << steady_enough
                 << " cores between windows of " << window.count() << " ms in every attempt: too busy to judge";
}

}  // namespace
}  // namespace ostrivane
