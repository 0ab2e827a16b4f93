#include "platform/cache_size.hpp"

#include <charconv>

#include "platform/sysfs_text.hpp"

namespace ostrivane {

namespace {
// Assumed when sysfs says nothing. Too large an assumption costs only fill
// time; too small would leave less of a buffer cached than a fill on the
// calling thread does. 32 MiB is what one core's last-level cache holds on
// most current x86-64 server parts.
constexpr std::uint64_t fallback_cache_bytes = std::uint64_t{32} << 20;
}  // namespace

std::optional<std::uint64_t> parse_cache_size(std::string_view text) noexcept {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || rest == text.data()) return std::nullopt;
    const std::string_view unit(rest, static_cast<std::size_t>(text.data() + text.size() - rest));
    int shift = 0;
    if (unit == "K") shift = 10;
    else if (unit == "M") shift = 20;
    else if (unit == "G") shift = 30;
    else if (!unit.empty()) return std::nullopt;
    if (value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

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
    // Index folders are numbered from 0 without gaps; L1 data, L1
    // instructions, L2 and L3 on most machines.
    for (int index = 0;; ++index) {
        const std::string dir = cache_dir + "/index" + std::to_string(index) + "/";
        const std::optional<std::uint64_t> size = parse_cache_size(first_line(dir + "size"));
        const int level = to_int(first_line(dir + "level"));
        if (!size || level < 0) break;
        caches.push_back({first_line(dir + "type"), level, *size, cpus_in_list(first_line(dir + "shared_cpu_list"))});
    }
    return caches;
}

std::uint64_t last_level_cache_bytes(const std::string& cache_dir) {
    std::uint64_t largest = 0;
    int best_level = 0;
    for (const cache_info& c : cpu_caches(cache_dir))
        if (c.level > best_level || (c.level == best_level && c.size > largest)) best_level = c.level, largest = c.size;
    return largest;
}

std::uint64_t cache_bytes() {
    static const std::uint64_t bytes = [] {
        const std::uint64_t cache = last_level_cache_bytes();
        return cache > 0 ? cache : fallback_cache_bytes;
    }();
    return bytes;
}

}  // namespace ostrivane
