#include "measure/mt19937_bytes.hpp"

#include <emmintrin.h>

#include <array>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "measure/mt19937_jump.hpp"
#include "measure/mt19937_kernels.hpp"
#include "measure/worker_pool.hpp"

namespace ostrivane {

namespace mt19937 {

void block_scalar(std::uint32_t* state, std::uint8_t* out) noexcept {
    for (std::size_t j = 0; j < block_words; ++j) {
        std::uint32_t w = twist_word(state[j], state[j + 1], state[j + shift_words]);
        state[state_words + j] = w;
        w ^= w >> 11;
        w ^= (w << 7) & temper_b;
        w ^= (w << 15) & temper_c;
        w ^= w >> 18;
        out[j] = static_cast<std::uint8_t>(w);
    }
}

}  // namespace mt19937

instruction_set best_generator_kernel() noexcept {
    static const instruction_set best = best_instruction_set();
    return best;
}

namespace mt19937 {

void seed_window(std::uint32_t seed, std::uint32_t* window) noexcept {
    window[0] = seed;
    for (std::uint32_t i = 1; i < state_words; ++i)
        window[i] = 1812433253u * (window[i - 1] ^ (window[i - 1] >> 30)) + i;
}

void fill_from_window(const std::uint32_t* window, std::uint8_t* out, std::uint64_t size, instruction_set kernel,
                      bool streaming) noexcept {
    alignas(64) std::array<std::uint32_t, buffer_words> state;
    std::memcpy(state.data(), window, state_words * sizeof(std::uint32_t));
    auto block = [kernel](std::uint32_t* s, std::uint8_t* o) {
        switch (kernel) {
            case instruction_set::scalar: block_scalar(s, o); break;
            case instruction_set::sse2: block_sse2(s, o); break;
            case instruction_set::avx2: block_avx2(s, o); break;
        }
    };
    // Streaming goes through a block in L1 and then to memory past the caches,
    // in whole 16-byte stores where `out` allows them.
    alignas(64) std::array<std::uint8_t, block_words> scratch;
    streaming = streaming && reinterpret_cast<std::uintptr_t>(out) % 16 == 0;
    while (size >= block_words) {
        if (streaming) {
            block(state.data(), scratch.data());
            for (std::size_t i = 0; i < block_words; i += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(out + i),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(scratch.data() + i)));
        } else {
            block(state.data(), out);
        }
        out += block_words;
        size -= block_words;
        std::memcpy(state.data(), state.data() + block_words, state_words * sizeof(std::uint32_t));
    }
    if (size > 0) {
        // The last, partial block goes through the scratch block: nothing past the end is written.
        block(state.data(), scratch.data());
        std::memcpy(out, scratch.data(), static_cast<std::size_t>(size));
    }
    if (streaming) _mm_sfence();  // the streamed bytes are visible before the caller says it is done
}

}  // namespace mt19937

namespace {

// How a parallel fill cuts [0, size): the calling thread (part 0) makes the
// tail [head, size), every worker an even share of [0, head), each share
// starting on a cache-line boundary so that no two threads write one line.
struct fill_plan {
    std::uint64_t size, head;
    int parts;

    fill_plan(std::uint64_t size, std::uint64_t cached_bytes, int parts) noexcept
        : size(size),
          head(parts > 1 && cached_bytes < size ? (size - cached_bytes) & ~std::uint64_t{63} : 0),
          parts(parts) {}

    std::uint64_t begin(int t) const noexcept {
        if (t == 0) return head;
        const std::uint64_t workers = static_cast<std::uint64_t>(parts - 1);
        return (head / workers * static_cast<std::uint64_t>(t - 1)) & ~std::uint64_t{63};
    }
    std::uint64_t end(int t) const noexcept { return t == 0 ? size : t + 1 == parts ? head : begin(t + 1); }

    friend bool operator==(const fill_plan&, const fill_plan&) = default;
};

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

void fill_mt19937_bytes(std::uint32_t seed, std::uint8_t* out, std::uint64_t size, instruction_set kernel) {
    using namespace mt19937;
    std::uint32_t window[state_words];
    seed_window(seed, window);
    fill_from_window(window, out, size, kernel);
}

void fill_mt19937_bytes_in_parallel(std::uint32_t seed, std::uint8_t* out, std::uint64_t size,
                                    std::uint64_t cached_bytes, instruction_set kernel, worker_pool& pool) {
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
