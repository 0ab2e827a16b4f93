#pragma once
// How a parallel fill cuts a buffer between the calling thread and the workers.

#include <cstdint>

namespace ostrivane {

// Every part starts on a cache line, so that no two threads write one line.
inline constexpr std::uint64_t fill_part_alignment = 64;

// Cuts [0, size) into `parts` parts: part 0, the calling thread's, is the tail
// [head, size) of at least `cached_bytes` bytes; parts 1 to parts - 1, the
// workers', share [0, head) evenly. With one part, or a buffer no larger than
// `cached_bytes`, head is 0 and part 0 is everything. Parts may be empty.
struct fill_plan {
    std::uint64_t size = 0;
    std::uint64_t head = 0;
    int parts = 1;

    constexpr fill_plan(std::uint64_t size, std::uint64_t cached_bytes, int parts) noexcept
        : size(size),
          head(parts > 1 && cached_bytes < size ? (size - cached_bytes) & ~(fill_part_alignment - 1) : 0),
          parts(parts) {}

    constexpr std::uint64_t begin(int t) const noexcept {
        if (t == 0) return head;
        const std::uint64_t workers = static_cast<std::uint64_t>(parts - 1);
        return (head / workers * static_cast<std::uint64_t>(t - 1)) & ~(fill_part_alignment - 1);
    }
    constexpr std::uint64_t end(int t) const noexcept { return t == 0 ? size : t + 1 == parts ? head : begin(t + 1); }

    friend constexpr bool operator==(const fill_plan&, const fill_plan&) = default;
};

}  // namespace ostrivane
