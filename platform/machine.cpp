#include "platform/machine.hpp"

#include <unistd.h>

#include <charconv>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ostrivane {

namespace {
std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

int to_int(std::string_view text) noexcept {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() ? value : -1;
}
}  // namespace

int cpus_in_list(std::string_view list) noexcept {
    int count = 0;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view part = list.substr(0, comma);
        const std::size_t dash = part.find('-');
        const int first = to_int(part.substr(0, dash));
        const int last = dash == std::string_view::npos ? first : to_int(part.substr(dash + 1));
        if (first < 0 || last < first) return 0;
        count += last - first + 1;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return count;
}

std::vector<cache_info> cpu_caches(const std::string& cache_dir) {
    std::vector<cache_info> caches;
    for (int index = 0;; ++index) {
        const std::string dir = cache_dir + "/index" + std::to_string(index) + "/";
        const std::optional<std::uint64_t> size = parse_cache_size(first_line(dir + "size"));
        const int level = to_int(first_line(dir + "level"));
        if (!size || level < 0) break;
        caches.push_back({first_line(dir + "type"), level, *size, cpus_in_list(first_line(dir + "shared_cpu_list"))});
    }
    return caches;
}

machine_info describe_machine() {
    machine_info m;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) m.host_name = host;
    std::error_code error;
    m.executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
    m.num_cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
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

}  // namespace ostrivane
