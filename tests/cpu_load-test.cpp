#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/cpu_load.hpp"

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

TEST(cpu_load_meter, leaves_out_the_processs_own_threads) {
    // Two of its own threads busy, on a machine otherwise quiet (CTest runs
    // this file alone): the meter must not count them.
    const cpu_load_meter meter;
    std::thread a([] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    std::thread b([] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    a.join();
    b.join();
    const double others = meter.others_busy_cores();
    EXPECT_GE(others, 0.0);
    EXPECT_LT(others, 1.0);
}

}  // namespace
}  // namespace ostrivane
