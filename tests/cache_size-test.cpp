#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/cache_size.hpp"

namespace ostrivane {
namespace {

TEST(parse_cache_size, reads_the_units_sysfs_writes) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"32768K", std::uint64_t{32} << 20},
        {"32768K\n", std::uint64_t{32} << 20},
        {"8M", std::uint64_t{8} << 20},
        {"1G\n", std::uint64_t{1} << 30},
        {"512", 512},  // no unit: bytes
        {"0K", 0},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"K", std::nullopt},
        {"12X", std::nullopt},
        {"12KB", std::nullopt},
        {"-1K", std::nullopt},
        {" 8M", std::nullopt},
        {"99999999999999999999K", std::nullopt},  // beyond 64 bits
        {"18014398509481984K", std::nullopt},      // 2^54 KiB overflows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_cache_size(c.text), c.bytes);
    }
}

// A sysfs-like cache folder of the test's own, removed afterwards.
class cache_folder {
public:
    cache_folder() : root_(std::filesystem::temp_directory_path() / ("ostrivane-cache-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(root_);
    }
    ~cache_folder() { std::filesystem::remove_all(root_); }
    cache_folder(const cache_folder&) = delete;
    cache_folder& operator=(const cache_folder&) = delete;

    void add(int index, const char* level, const char* size) const {
        const std::filesystem::path dir = root_ / ("index" + std::to_string(index));
        std::filesystem::create_directories(dir);
        if (level) std::ofstream(dir / "level") << level;
        if (size) std::ofstream(dir / "size") << size;
    }
    std::string path() const { return root_.string(); }

private:
    std::filesystem::path root_;
};

TEST(last_level_cache_bytes, takes_the_highest_level_and_stops_at_a_gap) {
    {
        const cache_folder machine;  // L1d, L1i, L2, L3 as a Zen 3 core sees them
        machine.add(0, "1\n", "32K\n");
        machine.add(1, "1\n", "32K\n");
        machine.add(2, "2\n", "512K\n");
        machine.add(3, "3\n", "32768K\n");
        EXPECT_EQ(last_level_cache_bytes(machine.path()), std::uint64_t{32} << 20);
    }
    {
        const cache_folder nothing;  // no index folder at all
        EXPECT_EQ(last_level_cache_bytes(nothing.path()), 0u);
    }
    {
        const cache_folder missing_size;  // index1 has no size file: what follows is not read
        missing_size.add(0, "2\n", "1M\n");
        missing_size.add(1, "3\n", nullptr);
        missing_size.add(2, "3\n", "8M\n");
        EXPECT_EQ(last_level_cache_bytes(missing_size.path()), std::uint64_t{1} << 20);
    }
    {
        const cache_folder unreadable;  // a size that says nothing
        unreadable.add(0, "1\n", "lots\n");
        EXPECT_EQ(last_level_cache_bytes(unreadable.path()), 0u);
    }
    EXPECT_EQ(last_level_cache_bytes("/nonexistent/ostrivane"), 0u);
}

TEST(cpus_in_list, counts_the_cpus_a_sysfs_list_names) {
    const struct {
        const char* list;
        int cpus;
    } cases[] = {{"0", 1}, {"0-14", 15}, {"0,8", 2}, {"0-3,8,10-11", 7}, {"", 0}, {"3-1", 0}, {"a", 0}, {"1,,2", 0}};
    for (const auto& c : cases) EXPECT_EQ(cpus_in_list(c.list), c.cpus) << c.list;
}

TEST(cpu_caches, describes_every_index_folder_until_the_first_gap) {
    const cache_folder machine;
    machine.add(0, "1\n", "32K\n");
    machine.add(1, "3\n", "32768K\n");
    std::ofstream(machine.path() + "/index0/type") << "Data\n";
    std::ofstream(machine.path() + "/index0/shared_cpu_list") << "0\n";
    std::ofstream(machine.path() + "/index1/type") << "Unified\n";
    std::ofstream(machine.path() + "/index1/shared_cpu_list") << "0-14\n";
    machine.add(3, "2\n", "512K\n");  // after the gap at index2: not read
    const std::vector<cache_info> caches = cpu_caches(machine.path());
    ASSERT_EQ(caches.size(), 2u);
    EXPECT_EQ(caches[0].type, "Data");
    EXPECT_EQ(caches[0].level, 1);
    EXPECT_EQ(caches[0].size, 32u << 10);
    EXPECT_EQ(caches[0].num_sharing, 1);
    EXPECT_EQ(caches[1].type, "Unified");
    EXPECT_EQ(caches[1].size, 32u << 20);
    EXPECT_EQ(caches[1].num_sharing, 15);
}

TEST(cache_bytes, is_this_machines_figure_or_the_fallback) {
    const std::uint64_t here = last_level_cache_bytes();
    EXPECT_EQ(cache_bytes(), here > 0 ? here : std::uint64_t{32} << 20);
}

}  // namespace
}  // namespace ostrivane
