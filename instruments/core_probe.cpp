#include "instruments/core_probe.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "instruments/cpu_placement.hpp"
#include "library/instruction_set.hpp"

namespace ostrivane {

namespace {
using probe_clock = std::chrono::steady_clock;

enum class vector_set { sse2, avx2, avx512, neon };

vector_set widest_set() noexcept {
#if defined(__aarch64__)
    return vector_set::neon;
#else
    if (cpu_runs(features_of("avx512f"))) return vector_set::avx512;
    if (cpu_runs(features_of("avx2"))) return vector_set::avx2;
    return vector_set::sse2;
#endif
}

// Many short tries, each the best of which counts: a try of about 8 us
// (30,000 cycles at 3.7 GHz) is long enough that the clock's own reads are
// lost in it, and so much shorter than a scheduler's slice that on a loaded
// machine most tries run whole, where three tries of 0.1 ms each were all
// preempted now and then. Every try lies between two chains of the clock
// (about 8 us each), so that a clock that moved during it is seen.
constexpr std::uint64_t chain_iterations = 300;     // of 100 dependent adds
constexpr std::uint64_t vector_iterations = 4000;   // of 24 independent vector operations
constexpr std::uint64_t scalar_iterations = 4000;   // of 24 independent scalar adds
constexpr int chain_tries = 12;
constexpr int throughput_tries = 8;

// A thread that slept may find its core below its clock for a while (on a
// quiet Zen 3 guest a probe, plausibly the first after a sleep, read the clock
// 20% low), so a probe first runs chains of the clock until three in a row
// agree within clock_steady, for at most clock_settle_bound. On the Zen 5
// guest here, under load, a 1 us chain after a sleep of 20 or 200 ms was
// within 2% of the steady clock after a median of 2 us (at most 347 us, a
// preemption among them) in 45 sleeps: a steady core settles in three chains,
// 24 us, where a fixed 1 ms spin cost 1% of a default run. A clock that moves
// later still fails the tries' own check, not the figures.
constexpr double clock_steady = 0.01;
constexpr int steady_chains = 3;
constexpr std::chrono::microseconds clock_settle_bound{2000};

#define OSTRIVANE_TIMES2(s) s s
#define OSTRIVANE_TIMES10(s) s s s s s s s s s s

template <class F>
double nanoseconds_of(F&& f) noexcept {
    const probe_clock::time_point start = probe_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(probe_clock::now() - start).count();
}

// 100 adds per iteration, each waiting for the one before: the loop's own
// counter and branch run beside the chain and cost it nothing.
void add_chain(std::uint64_t iterations) noexcept {
    std::uint64_t x = 0;
    for (std::uint64_t i = 0; i < iterations; ++i) {
#if defined(__x86_64__)
        asm volatile(OSTRIVANE_TIMES10(OSTRIVANE_TIMES10("add $1, %0\n\t")) : "+r"(x));
#elif defined(__aarch64__)
        asm volatile(OSTRIVANE_TIMES10(OSTRIVANE_TIMES10("add %0, %0, #1\n\t")) : "+r"(x));
#endif
    }
}

// Twelve chains of adds, each independent of the others, twice per
// iteration: more than the widest core here has integer units. Eight chains
// left a Zen 5 core at 4.6 adds a cycle where twelve reach 5.1 (six ALUs,
// the loop's own counter and branch among them).
void independent_adds(std::uint64_t iterations) noexcept {
    std::uint64_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i2 = 0, j = 0, k = 0, l = 0;
    for (std::uint64_t i = 0; i < iterations; ++i) {
#if defined(__x86_64__)
        asm volatile(OSTRIVANE_TIMES2("add $1, %0\n\tadd $1, %1\n\tadd $1, %2\n\tadd $1, %3\n\tadd $1, %4\n\tadd $1, %5\n\t"
                                      "add $1, %6\n\tadd $1, %7\n\tadd $1, %8\n\tadd $1, %9\n\tadd $1, %10\n\tadd $1, %11\n\t")
                     : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f), "+r"(g), "+r"(h), "+r"(i2), "+r"(j), "+r"(k),
                       "+r"(l));
#elif defined(__aarch64__)
        asm volatile(OSTRIVANE_TIMES2("add %0, %0, #1\n\tadd %1, %1, #1\n\tadd %2, %2, #1\n\tadd %3, %3, #1\n\t"
                                      "add %4, %4, #1\n\tadd %5, %5, #1\n\tadd %6, %6, #1\n\tadd %7, %7, #1\n\t"
                                      "add %8, %8, #1\n\tadd %9, %9, #1\n\tadd %10, %10, #1\n\tadd %11, %11, #1\n\t")
                     : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f), "+r"(g), "+r"(h), "+r"(i2), "+r"(j), "+r"(k),
                       "+r"(l));
#endif
    }
}

// Twelve independent chains of one-cycle vector operations, twice per
// iteration: enough to fill every vector pipe of a core with four and a
// latency to spare. The registers are only read and written by the asm, so
// the compiler never sees vector code, and the upper halves are cleared
// after AVX so that no SSE code pays for them.
#if defined(__x86_64__)
#define OSTRIVANE_VECTOR_CLOBBERS \
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11"

void vector_ops(vector_set set, std::uint64_t iterations) noexcept {
    switch (set) {
        case vector_set::avx512:
            for (std::uint64_t i = 0; i < iterations; ++i)
                asm volatile(
                    "vpternlogq $0x96, %%zmm0, %%zmm0, %%zmm0\n\tvpternlogq $0x96, %%zmm1, %%zmm1, %%zmm1\n\t"
                    "vpternlogq $0x96, %%zmm2, %%zmm2, %%zmm2\n\tvpternlogq $0x96, %%zmm3, %%zmm3, %%zmm3\n\t"
                    "vpternlogq $0x96, %%zmm4, %%zmm4, %%zmm4\n\tvpternlogq $0x96, %%zmm5, %%zmm5, %%zmm5\n\t"
                    "vpternlogq $0x96, %%zmm6, %%zmm6, %%zmm6\n\tvpternlogq $0x96, %%zmm7, %%zmm7, %%zmm7\n\t"
                    "vpternlogq $0x96, %%zmm8, %%zmm8, %%zmm8\n\tvpternlogq $0x96, %%zmm9, %%zmm9, %%zmm9\n\t"
                    "vpternlogq $0x96, %%zmm10, %%zmm10, %%zmm10\n\tvpternlogq $0x96, %%zmm11, %%zmm11, %%zmm11\n\t"
                    "vpternlogq $0x96, %%zmm0, %%zmm0, %%zmm0\n\tvpternlogq $0x96, %%zmm1, %%zmm1, %%zmm1\n\t"
                    "vpternlogq $0x96, %%zmm2, %%zmm2, %%zmm2\n\tvpternlogq $0x96, %%zmm3, %%zmm3, %%zmm3\n\t"
                    "vpternlogq $0x96, %%zmm4, %%zmm4, %%zmm4\n\tvpternlogq $0x96, %%zmm5, %%zmm5, %%zmm5\n\t"
                    "vpternlogq $0x96, %%zmm6, %%zmm6, %%zmm6\n\tvpternlogq $0x96, %%zmm7, %%zmm7, %%zmm7\n\t"
                    "vpternlogq $0x96, %%zmm8, %%zmm8, %%zmm8\n\tvpternlogq $0x96, %%zmm9, %%zmm9, %%zmm9\n\t"
                    "vpternlogq $0x96, %%zmm10, %%zmm10, %%zmm10\n\tvpternlogq $0x96, %%zmm11, %%zmm11, %%zmm11\n\t" ::
                        : OSTRIVANE_VECTOR_CLOBBERS);
            asm volatile("vzeroupper" ::: OSTRIVANE_VECTOR_CLOBBERS);
            return;
        case vector_set::avx2:
            for (std::uint64_t i = 0; i < iterations; ++i)
                asm volatile(
                    "vpaddd %%ymm0, %%ymm0, %%ymm0\n\tvpaddd %%ymm1, %%ymm1, %%ymm1\n\tvpaddd %%ymm2, %%ymm2, %%ymm2\n\t"
                    "vpaddd %%ymm3, %%ymm3, %%ymm3\n\tvpaddd %%ymm4, %%ymm4, %%ymm4\n\tvpaddd %%ymm5, %%ymm5, %%ymm5\n\t"
                    "vpaddd %%ymm6, %%ymm6, %%ymm6\n\tvpaddd %%ymm7, %%ymm7, %%ymm7\n\tvpaddd %%ymm8, %%ymm8, %%ymm8\n\t"
                    "vpaddd %%ymm9, %%ymm9, %%ymm9\n\tvpaddd %%ymm10, %%ymm10, %%ymm10\n\tvpaddd %%ymm11, %%ymm11, %%ymm11\n\t"
                    "vpaddd %%ymm0, %%ymm0, %%ymm0\n\tvpaddd %%ymm1, %%ymm1, %%ymm1\n\tvpaddd %%ymm2, %%ymm2, %%ymm2\n\t"
                    "vpaddd %%ymm3, %%ymm3, %%ymm3\n\tvpaddd %%ymm4, %%ymm4, %%ymm4\n\tvpaddd %%ymm5, %%ymm5, %%ymm5\n\t"
                    "vpaddd %%ymm6, %%ymm6, %%ymm6\n\tvpaddd %%ymm7, %%ymm7, %%ymm7\n\tvpaddd %%ymm8, %%ymm8, %%ymm8\n\t"
                    "vpaddd %%ymm9, %%ymm9, %%ymm9\n\tvpaddd %%ymm10, %%ymm10, %%ymm10\n\tvpaddd %%ymm11, %%ymm11, %%ymm11\n\t" ::
                        : OSTRIVANE_VECTOR_CLOBBERS);
            asm volatile("vzeroupper" ::: OSTRIVANE_VECTOR_CLOBBERS);
            return;
        default:
            for (std::uint64_t i = 0; i < iterations; ++i)
                asm volatile(
                    "paddd %%xmm0, %%xmm0\n\tpaddd %%xmm1, %%xmm1\n\tpaddd %%xmm2, %%xmm2\n\tpaddd %%xmm3, %%xmm3\n\t"
                    "paddd %%xmm4, %%xmm4\n\tpaddd %%xmm5, %%xmm5\n\tpaddd %%xmm6, %%xmm6\n\tpaddd %%xmm7, %%xmm7\n\t"
                    "paddd %%xmm8, %%xmm8\n\tpaddd %%xmm9, %%xmm9\n\tpaddd %%xmm10, %%xmm10\n\tpaddd %%xmm11, %%xmm11\n\t"
                    "paddd %%xmm0, %%xmm0\n\tpaddd %%xmm1, %%xmm1\n\tpaddd %%xmm2, %%xmm2\n\tpaddd %%xmm3, %%xmm3\n\t"
                    "paddd %%xmm4, %%xmm4\n\tpaddd %%xmm5, %%xmm5\n\tpaddd %%xmm6, %%xmm6\n\tpaddd %%xmm7, %%xmm7\n\t"
                    "paddd %%xmm8, %%xmm8\n\tpaddd %%xmm9, %%xmm9\n\tpaddd %%xmm10, %%xmm10\n\tpaddd %%xmm11, %%xmm11\n\t" ::
                        : OSTRIVANE_VECTOR_CLOBBERS);
            return;
    }
}
#elif defined(__aarch64__)
void vector_ops(vector_set, std::uint64_t iterations) noexcept {
    for (std::uint64_t i = 0; i < iterations; ++i)
        asm volatile(
            "add v0.4s, v0.4s, v0.4s\n\tadd v1.4s, v1.4s, v1.4s\n\tadd v2.4s, v2.4s, v2.4s\n\tadd v3.4s, v3.4s, v3.4s\n\t"
            "add v4.4s, v4.4s, v4.4s\n\tadd v5.4s, v5.4s, v5.4s\n\tadd v6.4s, v6.4s, v6.4s\n\tadd v7.4s, v7.4s, v7.4s\n\t"
            "add v16.4s, v16.4s, v16.4s\n\tadd v17.4s, v17.4s, v17.4s\n\tadd v18.4s, v18.4s, v18.4s\n\tadd v19.4s, v19.4s, v19.4s\n\t"
            "add v0.4s, v0.4s, v0.4s\n\tadd v1.4s, v1.4s, v1.4s\n\tadd v2.4s, v2.4s, v2.4s\n\tadd v3.4s, v3.4s, v3.4s\n\t"
            "add v4.4s, v4.4s, v4.4s\n\tadd v5.4s, v5.4s, v5.4s\n\tadd v6.4s, v6.4s, v6.4s\n\tadd v7.4s, v7.4s, v7.4s\n\t"
            "add v16.4s, v16.4s, v16.4s\n\tadd v17.4s, v17.4s, v17.4s\n\tadd v18.4s, v18.4s, v18.4s\n\tadd v19.4s, v19.4s, v19.4s\n\t" ::
                : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19");
}
#else
void vector_ops(vector_set, std::uint64_t) noexcept {}
#endif

std::atomic<const core_reading*> fixed_reading{nullptr};

constexpr double chain_adds = 100.0 * chain_iterations;
constexpr double vector_count = 24.0 * vector_iterations;
constexpr double scalar_count = 24.0 * scalar_iterations;

double chain_ghz() noexcept {
    const double ns = nanoseconds_of([] { add_chain(chain_iterations); });
    return ns > 0 ? chain_adds / ns : 0.0;
}

void settle_clock() noexcept {
    const probe_clock::time_point until = probe_clock::now() + clock_settle_bound;
    double last[steady_chains] = {};
    for (int n = 0; probe_clock::now() < until; ++n) {
        last[n % steady_chains] = chain_ghz();
        if (n + 1 < steady_chains) continue;
        const auto [low, high] = std::minmax_element(last, last + steady_chains);
        if (*low > 0 && *high <= *low * (1 + clock_steady)) return;
    }
}

}  // namespace

core_widths core_widths_of(cpu_identity id, std::string_view set) noexcept {
    // Zen 3 and Zen 4 (family 25): four integer ALUs and four 256-bit vector
    // pipes, which run a 512-bit operation in two halves (two a cycle). Zen 5
    // (family 26): six integer ALUs and four vector pipes of full width.
    if (id.vendor == cpu_vendor::amd && id.family == 25) return {set == "avx512" ? 2.0 : 4.0, 4.0};
    if (id.vendor == cpu_vendor::amd && id.family == 26) return {4.0, 6.0};
    // No core has more than four pipes for vector adds, nor eight integer ALUs.
    return {4.0, 8.0};
}

std::string_view core_probe_set() noexcept {
    switch (widest_set()) {
        case vector_set::avx512: return "avx512";
        case vector_set::avx2: return "avx2";
        case vector_set::neon: return "neon";
        case vector_set::sse2: break;
    }
    return "sse2";
}

double measure_clock_ghz() noexcept {
    if (const core_reading* fixed = fixed_reading.load()) return fixed->clock_ghz;
    if constexpr (!core_probe_available) return 0;
    double fastest = 0;
    for (int t = 0; t < chain_tries; ++t) fastest = std::max(fastest, chain_ghz());
    return fastest;
}

core_reading probe_core() noexcept {
    if (const core_reading* fixed = fixed_reading.load()) return *fixed;
    core_reading r;
    if constexpr (!core_probe_available) return r;
    static const core_widths widths = core_widths_of(cpu_identity_here(), core_probe_set());
    const vector_set set = widest_set();
    settle_clock();
    r.cpu = current_cpu();
    // Clock, vector try, clock, scalar try, clock, ...: each try between two reads.
    double clocks[2 * throughput_tries + 1];
    clocks[0] = chain_ghz();
    for (int t = 0; t < throughput_tries; ++t) {
        const double vector_ns = nanoseconds_of([set] { vector_ops(set, vector_iterations); });
        clocks[2 * t + 1] = chain_ghz();
        const double scalar_ns = nanoseconds_of([] { independent_adds(scalar_iterations); });
        clocks[2 * t + 2] = chain_ghz();
        r.vector_per_cycle = std::max(
            r.vector_per_cycle, try_share(vector_count, vector_ns, clocks[2 * t], clocks[2 * t + 1], widths.vector));
        r.scalar_per_cycle = std::max(
            r.scalar_per_cycle, try_share(scalar_count, scalar_ns, clocks[2 * t + 1], clocks[2 * t + 2], widths.scalar));
    }
    // A chain is only ever slowed (a neighbour on the core, the hypervisor),
    // never sped up: the fastest is the clock. Their median stated a row of
    // a quiet Zen 5 run at 4.17 GHz beside an independent probe's 4.51, and
    // its cycles per byte as much too low.
    r.clock_ghz = *std::max_element(clocks, clocks + 2 * throughput_tries + 1);
    return r;
}

namespace {
// Enough for probe_core(), which keeps a few dozen doubles: a process limited
// in address space still starts its probing threads.
constexpr std::size_t probe_thread_stack = 64 * 1024;

void* probe_into(void* reading) noexcept {
    *static_cast<core_reading*>(reading) = probe_core();
    return nullptr;
}
}  // namespace

std::vector<core_reading> probe_cores_at_once(int threads) {
    std::vector<core_reading> readings(static_cast<std::size_t>(std::max(threads, 1)));
    std::vector<pthread_t> started;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::max<std::size_t>(probe_thread_stack, PTHREAD_STACK_MIN));
    // Signals stay the calling thread's: the threads start with all of them blocked.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    for (std::size_t t = 1; t < readings.size(); ++t) {
        pthread_t thread;
        if (pthread_create(&thread, &attr, &probe_into, &readings[t]) != 0) break;
        started.push_back(thread);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    pthread_attr_destroy(&attr);
    readings[0] = probe_core();
    for (const pthread_t thread : started) pthread_join(thread, nullptr);
    readings.resize(started.size() + 1);
    return readings;
}

core_probe_override::core_probe_override(core_reading fixed) noexcept
    : fixed_(fixed), saved_(fixed_reading.exchange(&fixed_)) {}
core_probe_override::~core_probe_override() { fixed_reading.store(saved_); }

}  // namespace ostrivane
