#pragma once
// What a report records of the machine it ran on, as the system tells it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cache_size.hpp"

namespace ostrivane {

struct machine_info {
    std::string host_name;
    std::string executable;  // the running program's path
    std::string cpu_model;   // as /proc/cpuinfo names it; empty where it does not (aarch64)
    int num_cpus = 0;        // online CPUs
    double mhz_per_cpu = 0;  // the CPU's clock as the system reports it; 0 when unknown
    bool cpu_scaling_enabled = false;
    std::vector<cache_info> caches;
    std::array<double, 3> load_avg{};
};

machine_info describe_machine();

// The local date and time now, in ISO 8601 with the offset as +hh:mm, as
// Google Benchmark writes it.
std::string local_date_now();

// The memory the system says a process can still have without swapping
// (MemAvailable of /proc/meminfo), in bytes; 0 when it does not say.
std::uint64_t available_memory_bytes();

}  // namespace ostrivane
