// The scalar "fast" kernel and the choice between kernels.
#include "counters/fast_counter.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>

#include "counters/fast_count_loop.hpp"

namespace ostrivane {

namespace fast_detail {

namespace {
struct word_step {
    static constexpr bool packs = false;
    static bool same(const std::uint8_t* p) noexcept {
        std::uint64_t w[4];
        std::memcpy(w, p, sizeof w);
        const std::uint64_t all = p[0] * 0x0101010101010101ull;
        return ((w[0] ^ all) | (w[1] ^ all) | (w[2] ^ all) | (w[3] ^ all)) == 0;
    }
};
}  // namespace

void count_scalar(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& histogram) noexcept {
    count_loop<word_step>(begin, end, histogram);
}

}  // namespace fast_detail

namespace {
thread_local const fast_kernel* last_kernel = nullptr;

// The measurement that chooses a kernel: each supported kernel counts the
// same pseudo-random bytes a few times in turn, and its quickest pass
// stands for it. 64 KiB stays in L2 on every CPU here and takes each kernel
// 10 to 40 us, so the whole choice takes about half a millisecond (0.6 ms
// for the four candidates on Zen 5).
constexpr std::size_t trial_bytes = std::size_t{64} << 10;
constexpr int trial_passes = 5;
// A narrower kernel replaces the widest only when it is this much quicker
// (5%): the passes of one kernel differ by a few percent on a busy machine,
// and a wider kernel that ties is the better bet on larger data.
constexpr double trial_margin = 0.95;

const fast_kernel& measured_kernel() noexcept {
    const fast_kernel* candidates[fast_kernels.size()];
    std::size_t count = 0;
    for (const fast_kernel& k : fast_kernels)
        if (&k != &fast_kernels[0] && k.runs_here()) candidates[count++] = &k;
    if (count == 0) return fast_kernels[0];
    const std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[trial_bytes]);
    if (count == 1 || bytes == nullptr) return *candidates[count - 1];
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (std::uint8_t& b : std::span(bytes.get(), trial_bytes)) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        b = static_cast<std::uint8_t>(state >> 56);
    }
    double best[fast_kernels.size()];
    std::fill(best, best + count, 1e30);
    for (int pass = 0; pass < trial_passes; ++pass)
        for (std::size_t c = 0; c < count; ++c) {
            byte_histogram h{};
            const auto start = std::chrono::steady_clock::now();
            candidates[c]->run(bytes.get(), bytes.get() + trial_bytes, h);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (h[0] < 0) return *candidates[count - 1];  // never: keeps the count from being optimized out
            best[c] = std::min(best[c], took.count());
        }
    std::size_t chosen = count - 1;  // the widest
    for (std::size_t c = 0; c + 1 < count; ++c)
        if (best[c] < trial_margin * best[count - 1] && best[c] < best[chosen]) chosen = c;
    return *candidates[chosen];
}

const fast_kernel_choice& choice() {
    static const fast_kernel_choice chosen = choose_fast_kernel(std::getenv(kernel_variable));
    return chosen;
}
}  // namespace

fast_kernel_choice choose_fast_kernel(const char* setting) {
    if (setting == nullptr || *setting == '\0') return {&measured_kernel(), {}};
    const std::string_view name = setting;
    std::string known;
    for (const fast_kernel& k : fast_kernels) known += (known.empty() ? "" : ", ") + std::string(k.name);
    const fast_kernel* named = fast_kernels.find(name);
    if (named == nullptr)
        return {&fast_kernels.widest_supported(),
                std::string(kernel_variable) + " names no kernel \"" + std::string(name) + "\" (known: " + known + ")"};
    if (!named->runs_here())
        return {&fast_kernels.widest_supported(),
                std::string(kernel_variable) + " names the kernel \"" + std::string(name) +
                    "\", which needs instructions this CPU lacks"};
    return {named, {}};
}

void count_fast(const fast_kernel& kernel, const std::uint8_t* begin, const std::uint8_t* end,
                byte_histogram& histogram) noexcept {
    last_kernel = &kernel;
    kernel.run(begin, end, histogram);
}

const fast_kernel* last_fast_kernel() noexcept { return last_kernel; }

const fast_kernel& best_fast_kernel() noexcept { return *choice().kernel; }

const std::string& kernel_variable_error() noexcept { return choice().error; }

}  // namespace ostrivane
