// An independent check of what the program states of a core: on each vCPU
// in turn, the clock from a chain of dependent adds (one a cycle), and how
// many independent scalar adds and vector operations of the widest set a
// cycle retires, each throughput try kept only where the clock read on both
// sides of it agrees within 2%. It shares no code with instruments/, so
// that a fault there cannot hide here. With "ramp", how long a vCPU takes
// after a sleep until its chains read within 2% of its steady clock.
// x86-64 only.
//   independent_probe [ramp]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

using probe_clock = std::chrono::steady_clock;

double nanoseconds_of(void (*f)(int), int n) {
    const auto began = probe_clock::now();
    f(n);
    return std::chrono::duration<double, std::nano>(probe_clock::now() - began).count();
}

#define OSTRIVANE_TEN(s) s s s s s s s s s s
// 100 dependent adds an iteration.
constexpr int chain_adds_per_iteration = 100;
void chain(int n) {
    std::uint64_t x = 0;
    for (int i = 0; i < n; ++i) asm volatile(OSTRIVANE_TEN(OSTRIVANE_TEN("add $1, %0\n\t")) : "+r"(x));
}

// 24 adds an iteration over 12 registers: more chains than any core has
// integer ALUs, so that the ALUs, not the chains, set the pace.
constexpr int scalar_adds_per_iteration = 24;
void scalar_adds(int n) {
    std::uint64_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i2 = 0, j = 0, k = 0, l = 0;
    for (int i = 0; i < n; ++i)
        asm volatile(
            "add $1,%0\n\tadd $1,%1\n\tadd $1,%2\n\tadd $1,%3\n\tadd $1,%4\n\tadd $1,%5\n\t"
            "add $1,%6\n\tadd $1,%7\n\tadd $1,%8\n\tadd $1,%9\n\tadd $1,%10\n\tadd $1,%11\n\t"
            "add $1,%0\n\tadd $1,%1\n\tadd $1,%2\n\tadd $1,%3\n\tadd $1,%4\n\tadd $1,%5\n\t"
            "add $1,%6\n\tadd $1,%7\n\tadd $1,%8\n\tadd $1,%9\n\tadd $1,%10\n\tadd $1,%11\n\t"
            : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f), "+r"(g), "+r"(h), "+r"(i2), "+r"(j), "+r"(k),
              "+r"(l));
}

// 12 operations an iteration, each on a register of its own.
constexpr int vector_ops_per_iteration = 12;
#define OSTRIVANE_TWELVE(op, r)                                                                                   \
    op " %%" r "0,%%" r "0,%%" r "0\n\t" op " %%" r "1,%%" r "1,%%" r "1\n\t" op " %%" r "2,%%" r "2,%%" r       \
       "2\n\t" op " %%" r "3,%%" r "3,%%" r "3\n\t" op " %%" r "4,%%" r "4,%%" r "4\n\t" op " %%" r "5,%%" r   \
       "5,%%" r "5\n\t" op " %%" r "6,%%" r "6,%%" r "6\n\t" op " %%" r "7,%%" r "7,%%" r "7\n\t" op " %%" r \
       "8,%%" r "8,%%" r "8\n\t" op " %%" r "9,%%" r "9,%%" r "9\n\t" op " %%" r "10,%%" r "10,%%" r          \
       "10\n\t" op " %%" r "11,%%" r "11,%%" r "11\n\t"
#define OSTRIVANE_VECTORS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11"
__attribute__((target("avx2"))) void vector_avx2(int n) {
    for (int i = 0; i < n; ++i) asm volatile(OSTRIVANE_TWELVE("vpaddd", "ymm")::: OSTRIVANE_VECTORS);
    asm volatile("vzeroupper");
}
__attribute__((target("avx512f"))) void vector_avx512(int n) {
    for (int i = 0; i < n; ++i) asm volatile(OSTRIVANE_TWELVE("vpternlogq $0x96,", "zmm")::: OSTRIVANE_VECTORS);
    asm volatile("vzeroupper");
}

void pin(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

constexpr int chain_iterations = 300;
double chain_ghz() { return chain_iterations * chain_adds_per_iteration / nanoseconds_of(chain, chain_iterations); }

// After sleeps of 20 and 200 ms on every vCPU, the time until the last of
// the first 200 chains (2 us each) that read more than 2% below the steady
// clock (the median of the last 500 of 2500).
void ramp(int cpus) {
    std::vector<double> us;
    for (int t = 0; t < 3 * cpus; ++t) {
        pin(t % cpus);
        std::this_thread::sleep_for(std::chrono::milliseconds(t % 2 != 0 ? 200 : 20));
        std::vector<std::pair<double, double>> reads;  // (us since waking, GHz)
        const auto woke = probe_clock::now();
        for (int k = 0; k < 2500; ++k) {
            const double ghz = 80.0 * chain_adds_per_iteration / nanoseconds_of(chain, 80);
            reads.emplace_back(std::chrono::duration<double, std::micro>(probe_clock::now() - woke).count(), ghz);
        }
        std::vector<double> tail;
        for (std::size_t k = reads.size() - 500; k < reads.size(); ++k) tail.push_back(reads[k].second);
        std::sort(tail.begin(), tail.end());
        const double steady = tail[tail.size() / 2];
        double last_low = 0;
        for (std::size_t k = 0; k < 200; ++k)
            if (reads[k].second < 0.98 * steady) last_low = reads[k].first;
        us.push_back(last_low);
    }
    std::sort(us.begin(), us.end());
    std::printf("ramp after sleep: median %.0f us, max %.0f us over %zu sleeps (0: at speed at once)\n",
                us[us.size() / 2], us.back(), us.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    if (argc > 1 && std::strcmp(argv[1], "ramp") == 0) {
        ramp(cpus);
        return 0;
    }
    const bool avx512 = __builtin_cpu_supports("avx512f");
    void (*const vector_ops)(int) = avx512 ? vector_avx512 : vector_avx2;
    const char* const set = avx512 ? "avx512" : "avx2";
    constexpr int tries = 20, throughput_iterations = 4000;
    constexpr double agree = 1.02;
    double low = 1e9, high = 0;
    std::vector<double> vectors, scalars;  // each vCPU's best
    for (int cpu = 0; cpu < cpus; ++cpu) {
        pin(cpu);
        for (const auto until = probe_clock::now() + std::chrono::milliseconds(2); probe_clock::now() < until;)
            chain(chain_iterations);
        double cpu_low = 1e9, cpu_high = 0, vector = 0, scalar = 0;
        for (int t = 0; t < tries; ++t) {
            const double c1 = chain_ghz();
            const double vector_ns = nanoseconds_of(vector_ops, throughput_iterations);
            const double c2 = chain_ghz();
            const double scalar_ns = nanoseconds_of(scalar_adds, throughput_iterations);
            const double c3 = chain_ghz();
            cpu_low = std::min({cpu_low, c1, c2, c3});
            cpu_high = std::max({cpu_high, c1, c2, c3});
            if (std::max(c1, c2) <= agree * std::min(c1, c2))
                vector = std::max(vector, throughput_iterations * vector_ops_per_iteration / (vector_ns * (c1 + c2) / 2));
            if (std::max(c2, c3) <= agree * std::min(c2, c3))
                scalar = std::max(scalar, throughput_iterations * scalar_adds_per_iteration / (scalar_ns * (c2 + c3) / 2));
        }
        std::printf("  cpu %2d: clock %.3f to %.3f GHz, %s %.2f, scalar %.2f per cycle\n", cpu, cpu_low, cpu_high, set,
                    vector, scalar);
        // The range over the vCPUs of each one's steady clock (its best chain).
        low = std::min(low, cpu_high);
        high = std::max(high, cpu_high);
        vectors.push_back(vector);
        scalars.push_back(scalar);
    }
    // The best vCPU's, and the median vCPU's: one odd try (a VM's clock
    // read once read 11 vector operations a cycle) sets the first alone.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double best_vector = *std::max_element(vectors.begin(), vectors.end());
    const double best_scalar = *std::max_element(scalars.begin(), scalars.end());
    std::printf(
        "independent probe: clock %.3f to %.3f GHz over the vCPUs, best %.2f %s operations and %.2f scalar adds "
        "per cycle (the median vCPU's %.2f and %.2f)\n",
        low, high, best_vector, set, best_scalar, median(vectors), median(scalars));
}
