#include "data/test_buffer.hpp"

#include <mutex>
#include <utility>

#include "data/cache_eviction.hpp"

namespace ostrivane {

namespace {
// The largest block released so far and not yet taken again.
struct memory_store {
    std::mutex lock;
    test_memory kept;
};

memory_store& store() {
    static memory_store s;
    return s;
}

test_memory take_memory(std::uint64_t size, bool& reused) {
    reused = false;
    if (size == 0) return {};
    {
        memory_store& s = store();
        const std::lock_guard guard(s.lock);
        if (s.kept.size() >= size) {
            reused = true;
            return std::move(s.kept);
        }
        s.kept = test_memory{};  // too small: free it before asking for more
    }
    return test_memory(size);
}

// Keeps memory whose first `used` bytes a buffer held, out of every cache,
// when it is the largest released.
void give_back(test_memory memory, std::uint64_t used) noexcept {
    if (memory.size() == 0) return;
    memory_store& s = store();
    const std::lock_guard guard(s.lock);
    if (memory.size() <= s.kept.size()) return;
    evict_from_caches(reinterpret_cast<const std::uint8_t*>(memory.data()), used);
    s.kept = std::move(memory);
}
}  // namespace

test_buffer::test_buffer(std::uint64_t size) : memory_(take_memory(size, reused_)), size_(size) {}

test_buffer::test_buffer(test_buffer&& other) noexcept
    : reused_(std::exchange(other.reused_, false)),
      memory_(std::move(other.memory_)),
      size_(std::exchange(other.size_, 0)) {}

test_buffer& test_buffer::operator=(test_buffer&& other) noexcept {
    if (this != &other) {
        give_back(std::move(memory_), size_);
        memory_ = std::move(other.memory_);
        size_ = std::exchange(other.size_, 0);
        reused_ = std::exchange(other.reused_, false);
    }
    return *this;
}

test_buffer::~test_buffer() { give_back(std::move(memory_), size_); }

void release_test_memory() noexcept {
    memory_store& s = store();
    const std::lock_guard guard(s.lock);
    s.kept = test_memory{};
}

}  // namespace ostrivane
