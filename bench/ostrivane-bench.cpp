// Throughput of each piece of a run on its own: test data generation per
// kernel against the standard engine, the verification recount, and every
// counting method at three buffer sizes, with the plain loop built in a unit
// of its own beside `reference`.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "counters/counters.hpp"
#include "measure/measure.hpp"
#include "measure/mt19937_jump.hpp"
#include "parallel/parallel.hpp"
#include "plain_loop.hpp"
#include "std_engine_bytes.hpp"

namespace ostrivane {
namespace {

constexpr std::int64_t mib = std::int64_t{1} << 20;

void fill_std_engine(benchmark::State& state) {
    test_buffer buffer(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) {
        bench::fill_with_std_engine(5489u, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(fill_std_engine)->Arg(16 * mib)->Unit(benchmark::kMillisecond);

void fill_kernel(benchmark::State& state, instruction_set kernel) {
    if (!instruction_set_supported(kernel)) {
        state.SkipWithError("kernel not supported by this CPU");
        return;
    }
    test_buffer buffer(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) {
        fill_mt19937_bytes(5489u, buffer.data(), buffer.size(), kernel);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(fill_kernel, scalar, instruction_set::scalar)->Arg(16 * mib)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fill_kernel, sse2, instruction_set::sse2)->Arg(16 * mib)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fill_kernel, avx2, instruction_set::avx2)->Arg(4 * mib)->Arg(16 * mib)->Arg(128 * mib)->Unit(benchmark::kMillisecond);

void fill_in_parallel(benchmark::State& state) {
    test_buffer buffer(static_cast<std::uint64_t>(state.range(0)));
    fill_mt19937_bytes_in_parallel(5489u, buffer.data(), buffer.size(), cache_bytes());  // the jumps, made once per size
    for (auto _ : state) {
        fill_mt19937_bytes_in_parallel(5489u, buffer.data(), buffer.size(), cache_bytes());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(fill_in_parallel)->Arg(64 * mib)->Arg(128 * mib)->Unit(benchmark::kMillisecond)->UseRealTime();

// One jump of the engine's state, and working out the jump for a distance.
void jump_state(benchmark::State& state) {
    std::uint32_t window[mt19937::state_words], out[mt19937::state_words];
    mt19937::seed_window(5489u, window);
    const mt19937::polynomial jump = mt19937::jump_polynomial(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) {
        mt19937::jump_state(window, jump, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(jump_state)->Arg(8 * mib)->Unit(benchmark::kMicrosecond);

void jump_polynomial(benchmark::State& state) {
    mt19937::characteristic_polynomial();
    for (auto _ : state) benchmark::DoNotOptimize(mt19937::jump_polynomial(static_cast<std::uint64_t>(state.range(0))));
}
BENCHMARK(jump_polynomial)->Arg(8 * mib)->Arg(128 * mib)->Unit(benchmark::kMillisecond);

test_buffer filled(std::int64_t size, data_shape shape = data_shape::uniform) {
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    return make_test_buffer(seed_engine, seed_distribution, static_cast<std::uint64_t>(size), shape);
}

void recount_threads(benchmark::State& state) {
    const test_buffer buffer = filled(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(recount(buffer.data(), buffer.end()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(recount_threads)->Arg(4 * mib)->Arg(128 * mib)->Unit(benchmark::kMillisecond)->UseRealTime();

void recount_one_thread(benchmark::State& state) {
    const test_buffer buffer = filled(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(recount_here(buffer.data(), buffer.end()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(recount_one_thread)->Arg(16 * mib)->Unit(benchmark::kMillisecond);

// Arguments: buffer size, data shape (index into data_shapes).
template <counting_method M>
void count_method(benchmark::State& state) {
    const data_shape shape = data_shapes[state.range(1)];
    const test_buffer buffer = filled(state.range(0), shape);
    state.SetLabel(std::string(M::label()) + " " + std::string(shape_name(shape)));
    for (auto _ : state) {
        byte_histogram h{};
        M{}.count(buffer.data(), buffer.end(), h);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

#define OSTRIVANE_METHOD_BENCHMARK(...)                                                        \
    BENCHMARK_TEMPLATE(count_method, __VA_ARGS__)                                              \
        ->ArgsProduct({{4 * mib, 16 * mib, 128 * mib}, {0, 1, 2}})                             \
        ->Unit(benchmark::kMillisecond)                                                        \
        ->UseRealTime()

OSTRIVANE_METHOD_BENCHMARK(reference_counter);
OSTRIVANE_METHOD_BENCHMARK(bench::plain_loop_elsewhere);
OSTRIVANE_METHOD_BENCHMARK(sequential_counter);
OSTRIVANE_METHOD_BENCHMARK(sse3_counter);
OSTRIVANE_METHOD_BENCHMARK(parallel_counter<reference_counter>);
OSTRIVANE_METHOD_BENCHMARK(parallel_counter<sequential_counter>);
OSTRIVANE_METHOD_BENCHMARK(parallel_counter<sse3_counter>);
OSTRIVANE_METHOD_BENCHMARK(atomic_counter);
OSTRIVANE_METHOD_BENCHMARK(atomic2_counter);
OSTRIVANE_METHOD_BENCHMARK(std_atomic_counter);
OSTRIVANE_METHOD_BENCHMARK(fast_counter_on<instruction_set::scalar>);
OSTRIVANE_METHOD_BENCHMARK(fast_counter_on<instruction_set::sse2>);
OSTRIVANE_METHOD_BENCHMARK(fast_counter_on<instruction_set::avx2>);
OSTRIVANE_METHOD_BENCHMARK(parallel_counter<fast_counter>);
OSTRIVANE_METHOD_BENCHMARK(read_counter);
OSTRIVANE_METHOD_BENCHMARK(parallel_counter<read_counter>);

// A count right after a fresh fill of reused memory, the fill on the calling
// thread (argument 1 = 0) or on the worker threads (1), as the harness does for
// large buffers: the two should time the same, or filling in parallel would
// change what the methods are measured with.
template <counting_method M>
void count_after_fill(benchmark::State& state) {
    const auto size = static_cast<std::uint64_t>(state.range(0));
    const bool in_parallel = state.range(1) != 0;
    test_buffer buffer(size);
    std::uint32_t seed = 1;
    fill_mt19937_bytes_in_parallel(seed, buffer.data(), size, cache_bytes());  // the jumps, made once
    state.SetLabel(std::string(M::label()) + (in_parallel ? " after a parallel fill" : " after a fill on one thread"));
    for (auto _ : state) {
        state.PauseTiming();
        if (in_parallel)
            fill_mt19937_bytes_in_parallel(++seed, buffer.data(), size, cache_bytes());
        else
            fill_mt19937_bytes(++seed, buffer.data(), size);
        state.ResumeTiming();
        byte_histogram h{};
        M{}.count(buffer.data(), buffer.end(), h);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

#define OSTRIVANE_FILL_BENCHMARK(...)                                                          \
    BENCHMARK_TEMPLATE(count_after_fill, __VA_ARGS__)                                          \
        ->ArgsProduct({{128 * mib}, {0, 1}})                                                   \
        ->Unit(benchmark::kMillisecond)                                                        \
        ->UseRealTime()

OSTRIVANE_FILL_BENCHMARK(reference_counter);
OSTRIVANE_FILL_BENCHMARK(sequential_counter);
OSTRIVANE_FILL_BENCHMARK(sse3_counter);
OSTRIVANE_FILL_BENCHMARK(parallel_counter<reference_counter>);
OSTRIVANE_FILL_BENCHMARK(parallel_counter<sequential_counter>);
OSTRIVANE_FILL_BENCHMARK(parallel_counter<sse3_counter>);
OSTRIVANE_FILL_BENCHMARK(fast_counter);
OSTRIVANE_FILL_BENCHMARK(parallel_counter<fast_counter>);
OSTRIVANE_FILL_BENCHMARK(read_counter);
OSTRIVANE_FILL_BENCHMARK(parallel_counter<read_counter>);

}  // namespace
}  // namespace ostrivane

BENCHMARK_MAIN();
