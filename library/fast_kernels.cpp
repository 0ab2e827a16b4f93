// The scalar "fast" kernel and the choice between kernels.
#include "library/fast_kernels.hpp"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "library/fast_count_loop.hpp"
#include "library/monotonic_ns.hpp"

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

// The measurement that chooses a kernel on a CPU fast_kernel_measured does
// not list: each supported kernel counts the same pseudo-random bytes a few
// times in turn, and its quickest pass stands for it. 64 KiB stays in L2 on
// every CPU here and takes each kernel 10 to 40 us, so the whole choice takes
// about half a millisecond (0.6 ms for the four candidates on Zen 5).
constexpr std::size_t trial_bytes = std::size_t{64} << 10;
constexpr int trial_passes = 5;
// A narrower kernel replaces the widest only when it is this much quicker
// (5%): the passes of one kernel differ by a few percent on a busy machine,
// and a wider kernel that ties is the better bet on larger data.
constexpr double trial_margin = 0.95;

struct free_deleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// The quickest of `candidates` (narrowest first, at least two) in the
// measurement; the widest where the trial bytes cannot be had.
const fast_kernel& measured_kernel(const fast_kernel* const* candidates, std::size_t count) noexcept {
    const std::unique_ptr<std::uint8_t, free_deleter> memory(static_cast<std::uint8_t*>(std::malloc(trial_bytes)));
    std::uint8_t* const bytes = memory.get();
    if (bytes == nullptr) return *candidates[count - 1];
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (std::size_t i = 0; i < trial_bytes; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        bytes[i] = static_cast<std::uint8_t>(state >> 56);
    }
    double best[fast_kernels.size()];
    std::fill(best, best + count, 1e30);
    for (int pass = 0; pass < trial_passes; ++pass)
        for (std::size_t c = 0; c < count; ++c) {
            byte_histogram h{};
            const std::int64_t start = monotonic_ns();
            candidates[c]->run(bytes, bytes + trial_bytes, h);
            const double took = static_cast<double>(monotonic_ns() - start);
            if (h[0] < 0) return *candidates[count - 1];  // never: keeps the count from being optimized out
            best[c] = std::min(best[c], took);
        }
    std::size_t chosen = count - 1;  // the widest
    for (std::size_t c = 0; c + 1 < count; ++c)
        if (best[c] < trial_margin * best[count - 1] && best[c] < best[chosen]) chosen = c;
    return *candidates[chosen];
}

// The kernel for a CPU where the variable names none: the only one besides
// the scalar kernel, the one fast_kernel_measured gives, or the quickest.
fast_kernel_choice kernel_for_cpu(cpu_identity cpu) noexcept {
    const fast_kernel* candidates[fast_kernels.size()];
    std::size_t count = 0;
    for (const fast_kernel& k : fast_kernels)
        if (&k != &fast_kernels[0] && k.runs_here()) candidates[count++] = &k;
    if (count == 0) return {&fast_kernels[0], kernel_chosen_by::only_candidate, {}};
    if (count == 1) return {candidates[0], kernel_chosen_by::only_candidate, {}};
    const std::string_view widest = candidates[count - 1]->name;
    for (const measured_choice& m : fast_kernel_measured)
        if (m.vendor == cpu.vendor && m.family == cpu.family && m.widest == widest)
            return {fast_kernels.find(m.chosen), kernel_chosen_by::known_cpu, {}};
    return {&measured_kernel(candidates, count), kernel_chosen_by::measurement, {}};
}

// The calling thread's choice where none is kept yet. A refusal is kept by
// the thread with the value it refused, and made again only where the value
// differs: a program that falls back on its own count when a call refuses
// then pays a getenv and a compare a call, not the choice.
const fast_kernel_choice& choose_here() noexcept {
    struct refusal {
        text_line setting;
        fast_kernel_choice choice{nullptr, kernel_chosen_by::variable, {}};
    };
    thread_local refusal refused;
    const char* const setting = std::getenv(kernel_variable);
    if (refused.choice.kernel != nullptr && setting != nullptr && refused.setting.view() == setting) [[likely]]
        return refused.choice;
    refused.choice = choose_fast_kernel(setting, cpu_identity_here());
    refused.setting = {};
    if (refused.choice.error.length != 0) {
        // A value too long to keep whole is never matched: it is chosen again.
        if (setting != nullptr) refused.setting.append(setting);
        return refused.choice;
    }
    const fast_kernel* kept = nullptr;
    if (!fast_detail::chosen_kernel.compare_exchange_strong(kept, refused.choice.kernel, std::memory_order_acq_rel))
        refused.choice.kernel = kept;
    return refused.choice;
}
}  // namespace

fast_kernel_choice choose_fast_kernel(const char* setting, cpu_identity cpu) noexcept {
    if (setting == nullptr || *setting == '\0') return kernel_for_cpu(cpu);
    // A name no longer than this is quoted whole; a longer one, cut.
    constexpr std::size_t quoted_name = 64;
    const std::string_view name = setting;
    const fast_kernel* named = fast_kernels.find(name);
    if (named != nullptr && named->runs_here()) return {named, kernel_chosen_by::variable, {}};
    fast_kernel_choice refused{&fast_kernels.widest_supported(), kernel_chosen_by::variable, {}};
    text_line& error = refused.error;
    if (named == nullptr) {
        error.append(kernel_variable);
        error.append(" names no kernel \"");
        error.append(name.substr(0, quoted_name));
        error.append(name.size() > quoted_name ? "...\" (known: " : "\" (known: ");
        for (const fast_kernel& k : fast_kernels) {
            if (&k != &fast_kernels[0]) error.append(", ");
            error.append(k.name);
        }
        error.append(")");
        return refused;
    }
    error.append(kernel_variable);
    error.append(" names the kernel \"");
    error.append(named->name);
    error.append("\", which needs instructions this CPU lacks");
    return refused;
}

void count_fast(const fast_kernel& kernel, const std::uint8_t* begin, const std::uint8_t* end,
                byte_histogram& histogram) noexcept {
    last_kernel = &kernel;
    kernel.run(begin, end, histogram);
}

const fast_kernel* last_fast_kernel() noexcept { return last_kernel; }

const fast_kernel& fast_detail::kernel_chosen_here() noexcept { return *choose_here().kernel; }

// The calling thread's own copy: another thread may be writing its own.
std::string_view fast_detail::variable_refused_here() noexcept { return choose_here().error.view(); }

}  // namespace ostrivane
