#pragma once
// The memory of one test buffer.

#include <cstdint>

#include "utility/aligned_buffer.hpp"

namespace ostrivane {

// Alignment of the data; generous enough for any vector load.
inline constexpr std::size_t test_buffer_alignment = 64;
using test_memory = aligned_buffer<test_buffer_alignment>;

// `size` bytes of test data, owned for one run; move-only.
//
// Its memory comes from, and goes back to, a one-block store of released
// memory, so that a run's buffers reuse pages that are already mapped instead
// of faulting in fresh ones for every round. Kept memory has left every cache
// (data/cache_eviction.hpp). Only one buffer is meant to be live at a time;
// each is filled anew before use.
class test_buffer {
public:
    explicit test_buffer(std::uint64_t size);
    test_buffer(test_buffer&& other) noexcept;
    test_buffer& operator=(test_buffer&&) noexcept;
    ~test_buffer();

    const std::uint8_t* data() const noexcept { return reinterpret_cast<const std::uint8_t*>(memory_.data()); }
    std::uint8_t* data() noexcept { return reinterpret_cast<std::uint8_t*>(memory_.data()); }
    std::uint64_t size() const noexcept { return size_; }
    const std::uint8_t* end() const noexcept { return data() + size_; }
    // Whether the memory came from the store, its pages touched before.
    bool reused_memory() const noexcept { return reused_; }

private:
    bool reused_ = false;  // set while memory_ is taken, so declared first
    test_memory memory_;   // at least size_ bytes
    std::uint64_t size_ = 0;
};

// Drops the memory kept for reuse (at the end of a run, or in a test).
void release_test_memory() noexcept;

}  // namespace ostrivane
