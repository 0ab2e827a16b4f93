#pragma once
// Released test memory leaves every cache before it is filled again.

#include <cstdint>

namespace ostrivane {

// Below this a range is evicted by the calling thread alone: waking the
// workers would cost more than their share.
inline constexpr std::uint64_t eviction_split_threshold = std::uint64_t{1} << 20;

// Writes back and drops every cache line of [data, data + size) from every
// cache of the machine, leaving the bytes as they are. A count on every thread,
// and the recount on the workers, leave copies of a buffer's lines in many
// cores' caches, and a fill of that memory on one thread must then take each
// line from them: it ran at 55% of its speed into memory no core held. With
// the lines gone, every fill starts from the same state, whatever counted the
// memory before. Large ranges are split over the harness's workers. Where the
// architecture has no user-mode flush it does nothing.
void evict_from_caches(const std::uint8_t* data, std::uint64_t size) noexcept;

}  // namespace ostrivane
