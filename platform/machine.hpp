#pragma once
// What a report records of the machine it ran on, as the system tells it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cache_size.hpp"

namespace ostrivane {

// One cache of CPU 0, as sysfs describes it.
struct cache_info {
    std::string type;  // "Data", "Instruction" or "Unified"
    int level = 0;
    std::uint64_t size = 0;  // bytes
    int num_sharing = 0;     // CPUs that share it
};

// Every cache under `cache_dir` (sysfs layout), in index order.
std::vector<cache_info> cpu_caches(const std::string& cache_dir = sysfs_cache_dir);

// How many CPUs a sysfs CPU list names ("0-3,8,10-11": 7); 0 for nonsense.
int cpus_in_list(std::string_view list) noexcept;

struct machine_info {
    std::string host_name;
    std::string executable;  // the running program's path
    int num_cpus = 0;        // online CPUs
    double mhz_per_cpu = 0;  // the CPU's clock as the system reports it; 0 when unknown
    bool cpu_scaling_enabled = false;
    std::vector<cache_info> caches;
    std::array<double, 3> load_avg{};
};

machine_info describe_machine();

}  // namespace ostrivane
