#include "measure/test_buffer.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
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

void give_back(test_memory memory) noexcept {
    if (memory.size() == 0) return;
    memory_store& s = store();
    const std::lock_guard guard(s.lock);
    if (memory.size() > s.kept.size()) s.kept = std::move(memory);
}
}  // namespace

test_buffer::test_buffer(std::uint64_t size) : memory_(take_memory(size, reused_)), size_(size) {}

test_buffer::test_buffer(test_buffer&& other) noexcept
    : reused_(std::exchange(other.reused_, false)),
      memory_(std::move(other.memory_)),
      size_(std::exchange(other.size_, 0)) {}

test_buffer& test_buffer::operator=(test_buffer&& other) noexcept {
    if (this != &other) {
        give_back(std::move(memory_));
        memory_ = std::move(other.memory_);
        size_ = std::exchange(other.size_, 0);
        reused_ = std::exchange(other.reused_, false);
    }
    return *this;
}

test_buffer::~test_buffer() { give_back(std::move(memory_)); }

void release_test_memory() noexcept {
    memory_store& s = store();
    const std::lock_guard guard(s.lock);
    s.kept = test_memory{};
}

namespace {
// The size of one last-level cache as the kernel reports it (the C library's
// own figure can be the sum over the whole package); 0 when unknown.
std::uint64_t last_level_cache_bytes() {
    std::uint64_t largest = 0;
    int best_level = 0;
    for (int index = 0; index < 8; ++index) {
        const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        std::ifstream level_file(dir + "level"), size_file(dir + "size");
        int level = 0;
        std::uint64_t size = 0;
        std::string unit;
        if (!(level_file >> level) || !(size_file >> size)) break;
        size_file >> unit;  // "32768K"
        if (unit == "K") size <<= 10;
        else if (unit == "M") size <<= 20;
        if (level > best_level || (level == best_level && size > largest)) best_level = level, largest = size;
    }
    return largest;
}
}  // namespace

std::uint64_t cache_bytes() {
    static const std::uint64_t bytes = [] {
        const std::uint64_t cache = last_level_cache_bytes();
        return cache > 0 ? cache : std::uint64_t{32} << 20;
    }();
    return bytes;
}

std::uint64_t parallel_fill_threshold() { return 2 * cache_bytes(); }

test_buffer make_test_buffer(std::mt19937& seed_engine, std::uniform_int_distribution<std::uint32_t>& seed_distribution,
                             std::uint64_t size, data_shape shape, fill_threads fill) {
    const std::uint32_t seed = seed_distribution(seed_engine);
    test_buffer buffer(size);
    // Not uniform_int_distribution(0, 255): that derives bytes from other bits.
    // Constant data needs only the first byte.
    const std::uint64_t generated = shape == data_shape::constant ? std::min<std::uint64_t>(size, 1) : size;
    // Fresh memory is first touched by the calling thread, as it always was,
    // so that where its pages come from does not change.
    if (fill == fill_threads::workers_for_large && generated >= parallel_fill_threshold() && buffer.reused_memory())
        fill_mt19937_bytes_in_parallel(seed, buffer.data(), generated, cache_bytes());
    else
        fill_mt19937_bytes(seed, buffer.data(), generated);
    apply_shape(shape, {buffer.data(), static_cast<std::size_t>(size)});
    return buffer;
}

}  // namespace ostrivane
