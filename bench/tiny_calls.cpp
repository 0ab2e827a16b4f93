// The library's calls on the tiny buffers a compressor counts, against the
// plain loop a compressor would otherwise write (one table, cleared first):
// back to back, each call on the next of many buffers of random bytes (or
// random codes of a small alphabet), so that neither a buffer nor its
// branches are learnt. Through the public
// header and the shared library, as a user links them.
//   tiny_calls [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ostrivane/histogram.h"

namespace {

// Buffers called on in turn: more than a branch predictor keeps apart.
constexpr std::size_t buffer_count = 256;

class buffers {
public:
    explicit buffers(std::size_t size, unsigned symbols = 256) : size_(size), bytes_(size * buffer_count) {
        std::mt19937 g(7);
        for (std::uint8_t& b : bytes_) b = static_cast<std::uint8_t>(g() % symbols);
    }
    const std::uint8_t* next() noexcept {
        const std::uint8_t* p = bytes_.data() + at_ * size_;
        at_ = (at_ + 1) % buffer_count;
        return p;
    }
    std::size_t size() const noexcept { return size_; }

private:
    std::size_t size_, at_ = 0;
    std::vector<std::uint8_t> bytes_;
};

template <class Count>
__attribute__((noinline)) void plain_loop(const std::uint8_t* data, std::size_t size, Count* counts) {
    std::memset(counts, 0, 256 * sizeof(Count));
    for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
}

// Runs call(data, size) on each buffer in turn.
template <class Call>
void run(benchmark::State& state, Call&& call, unsigned symbols = 256) {
    buffers b(static_cast<std::size_t>(state.range(0)), symbols);
    for (auto _ : state) {
        call(b.next(), b.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void plain_loop_32(benchmark::State& state) {
    std::uint32_t counts[256];
    run(state, [&](const std::uint8_t* p, std::size_t n) {
        plain_loop(p, n, counts);
        benchmark::DoNotOptimize(counts);
    });
}

void count_bytes32_counts_only(benchmark::State& state) {
    std::uint32_t counts[256];
    run(state, [&](const std::uint8_t* p, std::size_t n) {
        ostrivane_count_bytes32(p, n, counts, nullptr, nullptr);
        benchmark::DoNotOptimize(counts);
    });
}

// The largest symbol and count of counts[0, top], found as a compressor's
// own simple count does: the last non-zero count, then a loop for the
// largest.
template <std::size_t bins>
void find_largest(std::uint32_t (&counts)[bins], unsigned top) {
    unsigned max_symbol = top;
    while (max_symbol > 0 && counts[max_symbol] == 0) --max_symbol;
    std::uint32_t largest = 0;
    for (unsigned s = 0; s <= max_symbol; ++s) largest = std::max(largest, counts[s]);
    benchmark::DoNotOptimize(counts);
    benchmark::DoNotOptimize(max_symbol);
    benchmark::DoNotOptimize(largest);
}

// The plain loop with the largest symbol and count found after it.
void plain_loop_32_largest(benchmark::State& state) {
    std::uint32_t counts[256];
    run(state, [&](const std::uint8_t* p, std::size_t n) {
        plain_loop(p, n, counts);
        find_largest(counts, 255);
    });
}

// With the largest symbol and count, as an entropy coder asks.
void count_bytes32(benchmark::State& state) {
    std::uint32_t counts[256];
    unsigned max_symbol = 0;
    std::uint32_t largest = 0;
    run(state, [&](const std::uint8_t* p, std::size_t n) {
        ostrivane_count_bytes32(p, n, counts, &max_symbol, &largest);
        benchmark::DoNotOptimize(counts);
        benchmark::DoNotOptimize(max_symbol);
        benchmark::DoNotOptimize(largest);
    });
}

// What a compressor had to do before the 32-bit call: the 64-bit counts,
// narrowed.
void count_bytes_narrowed(benchmark::State& state) {
    std::uint64_t wide[256];
    std::uint32_t counts[256];
    run(state, [&](const std::uint8_t* p, std::size_t n) {
        ostrivane_count_bytes(p, n, wide);
        for (std::size_t b = 0; b < 256; ++b) counts[b] = static_cast<std::uint32_t>(wide[b]);
        benchmark::DoNotOptimize(counts);
    });
}

void plain_loop_64(benchmark::State& state) {
    std::uint64_t counts[256];
    run(state, [&](const std::uint8_t* p, std::size_t n) {
        plain_loop(p, n, counts);
        benchmark::DoNotOptimize(counts);
    });
}

void count_bytes(benchmark::State& state) {
    std::uint64_t counts[256];
    run(state, [&](const std::uint8_t* p, std::size_t n) {
        ostrivane_count_bytes(p, n, counts);
        benchmark::DoNotOptimize(counts);
    });
}

// Codes of a compressor's literal length alphabet, in the few a short
// block's sequences give, against the plain loop into a table of that size
// and its largest symbol and count found after. The size is not a constant,
// as a compressor's is not.
constexpr unsigned code_symbols = 36;
unsigned alphabet = code_symbols;

void plain_loop_symbols(benchmark::State& state) {
    std::uint32_t counts[code_symbols];
    run(
        state,
        [&](const std::uint8_t* p, std::size_t n) {
            std::memset(counts, 0, alphabet * sizeof counts[0]);
            for (std::size_t i = 0; i < n; ++i) ++counts[p[i]];
            find_largest(counts, alphabet - 1);
        },
        code_symbols);
}

void count_symbols32(benchmark::State& state) {
    std::uint32_t counts[code_symbols];
    unsigned max_symbol = 0;
    std::uint32_t largest = 0;
    run(
        state,
        [&](const std::uint8_t* p, std::size_t n) {
            ostrivane_count_symbols32(p, n, counts, alphabet - 1, &max_symbol, &largest);
            benchmark::DoNotOptimize(counts);
            benchmark::DoNotOptimize(max_symbol);
            benchmark::DoNotOptimize(largest);
        },
        code_symbols);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int size : {16, 64, 128, 256}) b->Arg(size);
}

void few_codes(benchmark::internal::Benchmark* b) {
    for (int size : {1, 4, 8, 15, 16}) b->Arg(size);
}

}  // namespace

BENCHMARK(plain_loop_32)->Apply(sizes);
BENCHMARK(count_bytes32_counts_only)->Apply(sizes);
BENCHMARK(plain_loop_32_largest)->Apply(sizes);
BENCHMARK(count_bytes32)->Apply(sizes);
BENCHMARK(count_bytes_narrowed)->Apply(sizes);
BENCHMARK(plain_loop_64)->Apply(sizes);
BENCHMARK(count_bytes)->Apply(sizes);
BENCHMARK(plain_loop_symbols)->Apply(few_codes);
BENCHMARK(count_symbols32)->Apply(few_codes);

int main(int argc, char** argv) {
    // The kernel chosen before anything is timed.
    std::uint64_t counts[256];
    if (ostrivane_count_bytes(nullptr, 0, counts) != 0) return 2;
    benchmark::AddCustomContext("ostrivane_kernel", ostrivane_kernel_name());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
