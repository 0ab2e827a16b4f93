// The fill of one range by the pool's threads at once, and the jumps it keeps.
#include <list>
#include <mutex>
#include <vector>

#include "data/fill_plan.hpp"
#include "data/mt19937_bytes.hpp"
#include "data/mt19937_jump.hpp"
#include "data/mt19937_kernels.hpp"

namespace ostrivane {

namespace {

// The jumps to every part's start for one plan, made once (in parallel, some
// ms each) and kept for the rest of the run.
struct jump_set {
    fill_plan plan;
    std::vector<mt19937::polynomial> jumps;  // jumps[t]: to the start of part t
};

const std::vector<mt19937::polynomial>& jumps_for(const fill_plan& plan, worker_pool& pool) {
    static std::mutex lock;
    static std::list<jump_set> made;  // stable addresses
    const std::lock_guard guard(lock);
    for (const jump_set& j : made)
        if (j.plan == plan) return j.jumps;
    mt19937::characteristic_polynomial();  // once, here, where it may throw
    jump_set& j = made.emplace_back(jump_set{plan, std::vector<mt19937::polynomial>(static_cast<std::size_t>(plan.parts))});
    auto make = [&](int t) noexcept { j.jumps[static_cast<std::size_t>(t)] = mt19937::jump_polynomial(plan.begin(t)); };
    pool.run(make);
    return j.jumps;
}

}  // namespace

void fill_mt19937_bytes_in_parallel(std::uint32_t seed, std::uint8_t* out, std::uint64_t size,
                                    std::uint64_t cached_bytes, const generator_kernel& kernel,
                                    worker_pool& pool) {
    using namespace mt19937;
    const fill_plan plan(size, cached_bytes, pool.parts());
    if (plan.head == 0) return fill_mt19937_bytes(seed, out, size, kernel);
    const std::vector<polynomial>& jumps = jumps_for(plan, pool);
    std::uint32_t window[state_words];
    seed_window(seed, window);
    auto fill_part = [&](int t) noexcept {
        const std::uint64_t begin = plan.begin(t), end = plan.end(t);
        if (begin == end) return;
        std::uint32_t start[state_words];
        jump_state(window, jumps[static_cast<std::size_t>(t)], start);
        fill_from_window(start, out + begin, end - begin, kernel, t != 0);
    };
    pool.run(fill_part);
}

}  // namespace ostrivane
