#include "platform/machine.hpp"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sysfs_text.hpp"

namespace ostrivane {

std::string local_date_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    const std::string date = text;
    const std::size_t minutes = date.size() - 2;
    return date.substr(0, minutes) + ":" + date.substr(minutes);
}

machine_info describe_machine() {
    machine_info m;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) m.host_name = host;
    std::error_code error;
    m.executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
    m.num_cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    {
        std::ifstream cpuinfo("/proc/cpuinfo");
        for (std::string line; std::getline(cpuinfo, line);)
            if (line.starts_with("model name")) {
                const std::size_t value = line.find_first_not_of(" \t", line.find(':') + 1);
                m.cpu_model = value == std::string::npos ? "" : line.substr(value);
                break;
            }
    }
    const std::string cpufreq = "/sys/devices/system/cpu/cpu0/cpufreq/";
    if (const int khz = to_int(first_line(cpufreq + "cpuinfo_max_freq")); khz > 0) {
        m.mhz_per_cpu = khz / 1000.0;
    } else {
        // Without cpufreq (a virtual machine, say) the kernel still reports a clock.
        std::ifstream cpuinfo("/proc/cpuinfo");
        for (std::string line; std::getline(cpuinfo, line);)
            if (line.starts_with("cpu MHz")) {
                std::istringstream(line.substr(line.find(':') + 1)) >> m.mhz_per_cpu;
                break;
            }
    }
    // As Google Benchmark says it: a governor other than "performance" scales.
    const std::string governor = first_line(cpufreq + "scaling_governor");
    m.cpu_scaling_enabled = !governor.empty() && governor != "performance";
    m.caches = cpu_caches();
    double loads[3] = {};
    if (getloadavg(loads, 3) == 3) m.load_avg = {loads[0], loads[1], loads[2]};
    return m;
}

std::uint64_t available_memory_bytes() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kib = 0;
        if (fields >> key >> kib && key == "MemAvailable:") return kib * 1024;
    }
    return 0;
}

}  // namespace ostrivane
