#include "instruments/cpu_load.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace ostrivane {

namespace {
// Seconds every CPU spent busy since boot: the first line of /proc/stat less
// its idle and iowait columns; -1 where it cannot be read.
double machine_busy_seconds() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (!(in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) || cpu != "cpu") return -1;
    return static_cast<double>(user + nice + system + irq + softirq + steal) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
}  // namespace

cpu_load_meter::cpu_load_meter()
    : machine_busy_(machine_busy_seconds()), own_(process_cpu_seconds()), start_(std::chrono::steady_clock::now()) {}

double cpu_load_meter::others_busy_cores() const {
    const double busy = machine_busy_seconds();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (busy < 0 || machine_busy_ < 0 || wall <= 0) return 0;
    return std::max(0.0, (busy - machine_busy_) - (process_cpu_seconds() - own_)) / wall;
}

}  // namespace ostrivane
