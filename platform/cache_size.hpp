#pragma once
// The size of the last-level cache, as the kernel reports it in sysfs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrivane {

// Where the kernel describes the caches of CPU 0, one index<N> folder each.
inline constexpr const char* sysfs_cache_dir = "/sys/devices/system/cpu/cpu0/cache";

// The bytes a sysfs cache "size" text gives ("32768K", "8M", or a bare
// number of bytes; a trailing newline allowed); nullopt for anything else.
std::optional<std::uint64_t> parse_cache_size(std::string_view text) noexcept;

// The size of one cache of the highest level under `cache_dir`; 0 when the
// folder says nothing readable. The kernel's figure, not the C library's,
// which can be the sum over a whole package.
std::uint64_t last_level_cache_bytes(const std::string& cache_dir = sysfs_cache_dir);

// last_level_cache_bytes() of this machine, read once; a fallback when the
// system does not say.
std::uint64_t cache_bytes();

}  // namespace ostrivane
