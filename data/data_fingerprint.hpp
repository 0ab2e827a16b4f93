#pragma once
// What tells the bytes a source read from other bytes: a "/repeat:" run
// checks that each of its processes counts the bytes the run began with,
// since each reads its file again, and a file replaced meanwhile would have
// its figures pooled with the others' without a word.

#include <cstdint>
#include <cstring>

namespace ostrivane {

// A 64-bit hash of `size` and the n bytes at `bytes`, a word at a time (a
// multiply each, some GB/s: a second for the largest file a run reads). Not
// a defence against an adversary, who could make a file collide; the check is
// against a file that changed.
inline std::uint64_t data_fingerprint(const std::uint8_t* bytes, std::uint64_t n, std::uint64_t size) noexcept {
    constexpr std::uint64_t odd = 0x9e3779b97f4a7c15ull;  // 2^64 over the golden ratio
    std::uint64_t h = (size ^ n) * odd;
    std::uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, sizeof w);
        h = (h ^ w) * odd;
        h ^= h >> 29;
    }
    std::uint64_t last = 0;
    std::memcpy(&last, bytes + i, static_cast<std::size_t>(n - i));
    h = (h ^ last ^ (n - i)) * odd;
    return h ^ (h >> 32);
}

}  // namespace ostrivane
