#pragma once
// Fresh random test data for one run of a counting method.

#include <cstdint>
#include <random>

#include "counters/aligned_buffer.hpp"
#include "measure/data_shape.hpp"

namespace ostrivane {

// The run's seed source: MT19937 with its default seed, and one draw over the
// full 32-bit range per buffer (which is exactly the engine's next raw output).
using seed_engine_type = std::mt19937;
using seed_distribution_type = std::uniform_int_distribution<std::uint32_t>;

// Alignment of the data; generous enough for any vector load.
inline constexpr std::size_t test_buffer_alignment = 64;
using test_memory = aligned_buffer<test_buffer_alignment>;

// `size` bytes of test data, owned for one run; move-only.
//
// Its memory comes from, and goes back to, a one-block store of released
// memory, so that a run's buffers reuse pages that are already mapped instead
// of faulting in fresh ones for every round. Only one buffer is meant to be
// live at a time; each is filled anew before use.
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

// The size of one last-level cache (32 MiB when the system does not say).
std::uint64_t cache_bytes();

// Buffers of at least this many bytes (twice the last-level cache) may be
// filled by the harness's worker threads once their memory has been used
// before: the calling thread makes the last cache_bytes() and the workers
// stream the rest to memory, so the caches hold what a fill on the calling
// thread leaves there. Smaller buffers are always filled on the calling thread.
std::uint64_t parallel_fill_threshold();

// Which threads make a buffer's bytes: the calling thread, or for buffers of
// at least parallel_fill_threshold() in reused memory the worker threads too.
enum class fill_threads { calling, workers_for_large };

// Draws one seed from seed_engine, seeds a fresh MT19937 with it and fills
// `size` bytes, each the low 8 bits of one raw output, first to last; then
// gives them `shape`. The bytes are the same whichever threads make them.
// Throws allocation_error when the bytes cannot be had.
test_buffer make_test_buffer(std::mt19937& seed_engine, std::uniform_int_distribution<std::uint32_t>& seed_distribution,
                             std::uint64_t size, data_shape shape = data_shape::uniform,
                             fill_threads fill = fill_threads::calling);

}  // namespace ostrivane
