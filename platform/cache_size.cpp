#include "platform/cache_size.hpp"

#include <charconv>
#include <fstream>
#include <iterator>

namespace ostrivane {

namespace {
// Assumed when sysfs says nothing. Too large an assumption costs only fill
// time; too small would leave less of a buffer cached than a fill on the
// calling thread does. 32 MiB is what one core's last-level cache holds on
// most current x86-64 server parts.
constexpr std::uint64_t fallback_cache_bytes = std::uint64_t{32} << 20;

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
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

std::uint64_t last_level_cache_bytes(const std::string& cache_dir) {
    std::uint64_t largest = 0;
    int best_level = 0;
    // Index folders are numbered from 0 without gaps; L1 data, L1
    // instructions, L2 and L3 on most machines.
    for (int index = 0;; ++index) {
        const std::string dir = cache_dir + "/index" + std::to_string(index) + "/";
        std::ifstream level_file(dir + "level");
        int level = 0;
        const std::optional<std::uint64_t> size = parse_cache_size(read_all(dir + "size"));
        if (!(level_file >> level) || !size) break;
        if (level > best_level || (level == best_level && *size > largest)) best_level = level, largest = *size;
    }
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
