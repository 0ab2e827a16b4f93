// Throughput of each piece of a run on its own: test data generation per
// kernel against the standard engine, the verification recount, and every
// counting method at three buffer sizes, with the plain loop built in a unit
// of its own beside `reference`; and with --file=PATH (or the variable
// OSTRIVANE_BENCH_FILE), every method over that file's bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <string>
#include <utility>

#include "data/mt19937_jump.hpp"
#include "data/data.hpp"
#include "instruments/core_probe.hpp"
#include "measure/measure.hpp"
#include "parallel/run_order.hpp"
#include "platform/cache_size.hpp"
#include "utility/printable.hpp"
#include "machine_files.hpp"
#include "plain_loop.hpp"
#include "table_loops.hpp"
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

void fill_kernel(benchmark::State& state, const generator_kernel& kernel) {
    if (!kernel.runs_here()) {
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
    return make_test_buffer(seed_engine, seed_distribution, static_cast<std::uint64_t>(size), generator_source{shape});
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

// Counts of the whole buffer by M, one per iteration, labelled with the data.
template <counting_method M>
void time_counts(benchmark::State& state, const test_buffer& buffer, std::string_view data) {
    state.SetLabel(std::string(M::label()) + " " + std::string(data));
    for (auto _ : state) {
        byte_histogram h{};
        M{}.count(buffer.data(), buffer.end(), h);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buffer.size()));
}

// Arguments: buffer size, data shape (index into data_shapes).
template <counting_method M>
void count_method(benchmark::State& state) {
    const data_shape shape = data_shapes[state.range(1)];
    time_counts<M>(state, filled(state.range(0), shape), shape_name(shape));
}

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

// Every method over a file's bytes: the first `size` bytes of the file,
// repeated when it is shorter, as the program's first buffer of a series.
template <counting_method M>
void count_file(benchmark::State& state, const file_source* source) {
    test_buffer buffer(static_cast<std::uint64_t>(state.range(0)));
    source->fill({.index = 0}, {buffer.data(), static_cast<std::size_t>(buffer.size())});
    time_counts<M>(state, buffer, source->name());
}

// The data kinds "fast" is held to: the program's shapes, and the machine's
// own text, executables and compressed files, each tiled to the size.
struct data_kind {
    std::string name;
    std::vector<std::uint8_t> bytes;  // empty: a generated shape
    data_shape shape = data_shape::uniform;
};

std::vector<data_kind> data_kinds() {
    std::vector<data_kind> kinds{{"uniform", {}, data_shape::uniform},
                                 {"skewed", {}, data_shape::skewed},
                                 {"constant", {}, data_shape::constant}};
    // The machine's files, a size's worth at most: each is tiled to the size.
    for (bench::file_kind& f : bench::machine_file_kinds(std::size_t{128} << 20))
        if (!f.bytes.empty()) kinds.push_back({f.name, std::move(f.bytes)});
    return kinds;
}

// fast against the plain table loops, on one thread and on all, over every kind.
template <counting_method M>
void count_kind(benchmark::State& state, const data_kind* kind) {
    const auto size = static_cast<std::uint64_t>(state.range(0));
    if (kind->bytes.empty()) return time_counts<M>(state, filled(state.range(0), kind->shape), kind->name);
    test_buffer buffer(size);
    for (std::uint64_t at = 0; at < size; at += kind->bytes.size())
        std::memcpy(buffer.data() + at, kind->bytes.data(), std::min<std::uint64_t>(kind->bytes.size(), size - at));
    time_counts<M>(state, buffer, kind->name);
}

template <counting_method M>
void register_kinds(const std::vector<data_kind>& kinds, const std::string& name = std::string(M::label())) {
    for (const data_kind& kind : kinds)
        benchmark::RegisterBenchmark(("count_kind<" + name + ">/" + kind.name).c_str(), count_kind<M>, &kind)
            ->Arg(256 << 10)
            ->Arg(mib)
            ->Arg(128 * mib)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

// Small blocks, as an entropy coder counts its literals: one block of
// state.range(0) bytes per iteration, the next block each time, over the first
// 64 KiB of the kind's bytes, which stay in the caches. The counts add up in
// one histogram, so that clearing it is not timed.
constexpr std::size_t block_region = std::size_t{64} << 10;

template <counting_method M>
void count_block(benchmark::State& state, const data_kind* kind) {
    const auto size = static_cast<std::size_t>(state.range(0));
    test_buffer buffer = filled(static_cast<std::int64_t>(block_region), kind->shape);
    if (!kind->bytes.empty()) std::memcpy(buffer.data(), kind->bytes.data(), std::min(kind->bytes.size(), block_region));
    state.SetLabel(std::string(M::label()) + " " + kind->name);
    byte_histogram h{};
    std::size_t at = 0;
    for (auto _ : state) {
        M{}.count(buffer.data() + at, buffer.data() + at + size, h);
        benchmark::DoNotOptimize(h);
        at = at + 2 * size > block_region ? 0 : at + size;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

template <counting_method M>
void register_blocks(const std::vector<data_kind>& kinds, const std::string& name = std::string(M::label())) {
    for (const data_kind& kind : kinds) {
        if (kind.shape == data_shape::constant && kind.bytes.empty()) continue;
        benchmark::RegisterBenchmark(("count_block<" + name + ">/" + kind.name).c_str(), count_block<M>, &kind)
            ->Arg(64)
            ->Arg(256)
            ->Arg(1 << 10)
            ->Arg(4 << 10)
            ->Arg(16 << 10)
            ->Arg(64 << 10)
            ->UseRealTime();
    }
}

// The clock, for figures in cycles per byte: the core probe (a chain
// of dependent adds) once per iteration, run among the counts; "ghz" is its mean.
void clock_probe(benchmark::State& state) {
    double sum = 0;
    for (auto _ : state) sum += measure_clock_ghz();
    state.counters["ghz"] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
}
BENCHMARK(clock_probe)->UseRealTime();

template <counting_method M>
void register_count(const std::string& name) {
    benchmark::RegisterBenchmark(("count_method<" + name + ">").c_str(), count_method<M>)
        ->ArgsProduct({{4 * mib, 16 * mib, 128 * mib}, {0, 1, 2}})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

template <counting_method M>
void register_count_after_fill() {
    benchmark::RegisterBenchmark(("count_after_fill<" + std::string(M::label()) + ">").c_str(), count_after_fill<M>)
        ->ArgsProduct({{128 * mib}, {0, 1}})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Each fast kernel this CPU runs, forced.
template <std::size_t... I>
void register_fast_kernels(std::index_sequence<I...>) {
    (
        [] {
            if (fast_kernels[I].runs_here())
                register_count<fast_counter_on<I>>("fast/" + std::string(fast_kernels[I].name));
        }(),
        ...);
}

// Each fast kernel this CPU runs, forced, over every kind but the baseline:
// on whole buffers and on small blocks.
template <std::size_t... I>
void register_fast_kernel_kinds(const std::vector<data_kind>& kinds, std::index_sequence<I...>) {
    (
        [&] {
            if (I > 0 && fast_kernels[I].runs_here()) {
                register_kinds<fast_counter_on<I>>(kinds, "fast/" + std::string(fast_kernels[I].name));
                register_blocks<fast_counter_on<I>>(kinds, "fast/" + std::string(fast_kernels[I].name));
            }
        }(),
        ...);
}

// Every method of the run list, the plain loop beside the reference, each
// fast kernel forced, and the generator kernels; with a file, every method
// over its bytes too.
void register_benchmarks(const file_source* file) {
    for (const generator_kernel& kernel : generator_kernels) {
        benchmark::RegisterBenchmark(("fill_kernel/" + std::string(kernel.name)).c_str(), fill_kernel, std::cref(kernel))
            ->Arg(4 * mib)
            ->Arg(16 * mib)
            ->Arg(128 * mib)
            ->Unit(benchmark::kMillisecond);
    }
    for_each_method(every_method{}, [&]<counting_method M>() { register_count<M>(std::string(M::label())); });
    register_count<bench::plain_loop_elsewhere>(std::string(bench::plain_loop_elsewhere::label()));
    register_fast_kernels(std::make_index_sequence<fast_kernels.size()>{});
    // Not the atomic rows: at 128 MiB they take seconds per count.
    for_each_method(joined_methods<always_methods, fast_methods>{},
                    [&]<counting_method M>() { register_count_after_fill<M>(); });
    static const std::vector<data_kind> kinds = data_kinds();
    // fast, as chosen and with each kernel forced, against every table
    // method: the plain loops and the program's own sequential and sse3; on
    // every thread, against the plain loops and the time to read the buffer.
    register_kinds<fast_counter>(kinds);
    register_fast_kernel_kinds(kinds, std::make_index_sequence<fast_kernels.size()>{});
    register_kinds<bench::four_tables_32>(kinds);
    register_kinds<bench::eight_tables_64>(kinds);
    register_kinds<sequential_counter>(kinds);
    register_kinds<sse3_counter>(kinds);
    register_blocks<fast_counter>(kinds);
    register_blocks<bench::four_tables_32>(kinds);
    register_blocks<bench::eight_tables_64>(kinds);
    register_blocks<sequential_counter>(kinds);
    register_blocks<sse3_counter>(kinds);
    register_kinds<parallel_counter<fast_counter>>(kinds);
    register_kinds<parallel_counter<bench::four_tables_32>>(kinds);
    register_kinds<parallel_counter<bench::eight_tables_64>>(kinds);
    register_kinds<parallel_counter<read_counter>>(kinds);
    if (file == nullptr) return;
    for_each_method(every_method{}, [&]<counting_method M>() {
        benchmark::RegisterBenchmark(("count_file<" + std::string(M::label()) + ">").c_str(), count_file<M>, file)
            ->Arg(256 << 10)
            ->Arg(4 * mib)
            ->Arg(128 * mib)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    });
}

// The data file: --file=PATH on the command line (taken out before the
// benchmark library reads the rest), or the variable OSTRIVANE_BENCH_FILE.
std::optional<std::string> data_file_path(int& argc, char** argv) {
    std::optional<std::string> path;
    if (const char* from_environment = std::getenv("OSTRIVANE_BENCH_FILE"); from_environment && *from_environment)
        path = from_environment;
    constexpr std::string_view option = "--file=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a.starts_with(option)) {
            path = std::string(a.substr(option.size()));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return path;
}

}  // namespace
}  // namespace ostrivane

int main(int argc, char** argv) {
    using namespace ostrivane;
    std::optional<file_source> file;
    if (const std::optional<std::string> path = data_file_path(argc, argv)) {
        try {
            file.emplace(*path, 128u << 20);
        } catch (const data_file_error& e) {
            std::cerr << "ostrivane-bench: cannot use \"" << printable(*path) << "\" as data: " << e.what() << '\n';
            return 2;
        }
    }
    // The kernel fast uses, chosen before anything is timed, and named.
    if (const std::string_view error = kernel_variable_error(); !error.empty()) {
        std::cerr << "ostrivane-bench: " << error << '\n';
        return 2;
    }
    benchmark::AddCustomContext("ostrivane_kernel", std::string(best_fast_kernel().name));
    register_benchmarks(file ? &*file : nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
