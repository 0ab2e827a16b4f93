// The shared library loaded and unloaded at run time, as a plug-in host does:
// this program links nothing of it and opens it by path.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using count_parallel = int (*)(const void*, std::size_t, int, std::uint64_t*);

int threads_of_this_process() {
    DIR* const tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int n = 0;
    while (const dirent* e = readdir(tasks))
        if (e->d_name[0] != '.') ++n;
    closedir(tasks);
    return n;
}

// Each cycle counts with a team whose workers are still awake (they stay so a
// while after a count) when the library is closed; a library that went away
// under them ended the process with SIGSEGV, and one that stayed parked a
// new team's workers beside the old at every load.
TEST(unload, closing_the_library_while_its_workers_are_awake_is_safe_and_adds_no_threads) {
    constexpr int asked = 4, cycles = 20;
    const std::vector<std::uint8_t> bytes(std::size_t{8} << 20, 7);
    const int before = threads_of_this_process();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        void* const library = dlopen(OSTRIVANE_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto count = reinterpret_cast<count_parallel>(dlsym(library, "ostrivane_count_bytes_parallel"));
        ASSERT_NE(count, nullptr) << dlerror();
        std::uint64_t counts[256] = {};
        ASSERT_EQ(count(bytes.data(), bytes.size(), asked, counts), 0);
        ASSERT_EQ(counts[7], bytes.size());
        ASSERT_EQ(dlclose(library), 0) << dlerror();
    }
    EXPECT_LE(threads_of_this_process(), before + asked - 1) << "after " << cycles << " loads";
}

}  // namespace
