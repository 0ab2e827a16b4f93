#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "instruments/cpu_placement.hpp"

namespace ostrivane {
namespace {

TEST(shares_cpu_with_earlier, only_a_later_thread_on_a_known_cpu_moves) {
    const std::vector<int> cpus{3, 5, 3, -1, -1, 5, 7};
    const bool expected[] = {false, false, true, false, false, true, false};
    for (int t = 0; t < static_cast<int>(cpus.size()); ++t)
        EXPECT_EQ(shares_cpu_with_earlier(cpus, t), expected[t]) << "thread " << t;
}

TEST(move_off_cpus, leaves_the_taken_cpus_and_keeps_the_thread_free_to_move) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one CPU: there is nowhere to move";
    const int here = current_cpu();
    ASSERT_GE(here, 0);
    ASSERT_TRUE(move_off_cpus(std::vector<int>{here}));
    EXPECT_NE(current_cpu(), here);
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));

    // Every CPU taken: nothing moves.
    std::vector<int> all;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before)) all.push_back(cpu);
    EXPECT_FALSE(move_off_cpus(all));
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

}  // namespace
}  // namespace ostrivane
