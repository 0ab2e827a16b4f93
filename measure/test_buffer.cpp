#include "measure/test_buffer.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "measure/mt19937_bytes.hpp"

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

test_memory take_memory(std::uint64_t size) {
    if (size == 0) return {};
    {
        memory_store& s = store();
        const std::lock_guard guard(s.lock);
        if (s.kept.size() >= size) return std::move(s.kept);
        s.kept = test_memory{};  // too small: free it before asking for more
    }
    return test_memory(size);
}

void give_back(test_memory memory) noexcept {
    if (memory.size() == 0) return;
    memory_store& s = store();
    const std::lock_guard guard(s.lock);
    if (memory.size() > s.kept.size()) s.kept = std::move(memory);
}
}  // namespace

test_buffer::test_buffer(std::uint64_t size) : memory_(take_memory(size)), size_(size) {}

test_buffer::test_buffer(test_buffer&& other) noexcept
    : memory_(std::move(other.memory_)), size_(std::exchange(other.size_, 0)) {}

test_buffer& test_buffer::operator=(test_buffer&& other) noexcept {
    if (this != &other) {
        give_back(std::move(memory_));
        memory_ = std::move(other.memory_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

test_buffer::~test_buffer() { give_back(std::move(memory_)); }

void release_test_memory() noexcept {
    memory_store& s = store();
    const std::lock_guard guard(s.lock);
    s.kept = test_memory{};
}

test_buffer make_test_buffer(std::mt19937& seed_engine, std::uniform_int_distribution<std::uint32_t>& seed_distribution,
                             std::uint64_t size, data_shape shape) {
    const std::uint32_t seed = seed_distribution(seed_engine);
    test_buffer buffer(size);
    // Not uniform_int_distribution(0, 255): that derives bytes from other bits.
    // Constant data needs only the first byte.
    fill_mt19937_bytes(seed, buffer.data(), shape == data_shape::constant ? std::min<std::uint64_t>(size, 1) : size);
    apply_shape(shape, {buffer.data(), static_cast<std::size_t>(size)});
    return buffer;
}

}  // namespace ostrivane
