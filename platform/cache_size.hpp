#pragma once
// The caches of CPU 0 and the size of the last-level one, as the kernel
// reports them in sysfs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrivane {

// Where the kernel describes the caches of CPU 0, one index<N> folder each.
inline constexpr const char* sysfs_cache_dir = "/sys/devices/system/cpu/cpu0/cache";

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

// The bytes a sysfs cache "size" text gives ("32768K", "8M", or a bare
// number of bytes; a trailing newline allowed); nullopt for anything else.
std::optional<std::uint64_t> parse_cache_size(std::string_view text) noexcept;

// The size of one cache of the highest level among cpu_caches(cache_dir); 0
// when the folder says nothing readable. The kernel's figure, not the C library's,
// which can be the sum over a whole package.
std::uint64_t last_level_cache_bytes(const std::string& cache_dir = sysfs_cache_dir);

// last_level_cache_bytes() of this machine, read once; a fallback when the
// system does not say.
std::uint64_t cache_bytes();

}  // namespace ostrivane
