#pragma once
// The whole run: banner, one block per buffer size, one line per method.

#include <cstdint>
#include <ostream>
#include <random>

#include "counters/counters.hpp"
#include "driver/options.hpp"
#include "measure/measure.hpp"
#include "parallel/parallel.hpp"

namespace ostrivane {

inline constexpr std::uint64_t largest_size = std::uint64_t{1} << 27;  // 128 MiB
inline constexpr std::uint64_t smallest_size = std::uint64_t{1} << 22;  // 4 MiB

// Buffer sizes of a run, from largest down to smallest, halving each time.
struct size_plan {
    std::uint64_t largest = largest_size;
    std::uint64_t smallest = smallest_size;
};

template <counting_method... M>
struct method_list {};

// The run order: rows that always run, then the rows that "/atomic" adds.
using always_methods = method_list<reference_counter, sequential_counter, sse3_counter,
                                   parallel_counter<reference_counter>, parallel_counter<sequential_counter>,
                                   parallel_counter<sse3_counter>>;
using atomic_methods = method_list<atomic_counter, atomic2_counter, std_atomic_counter>;

void write_banner(std::ostream& out, const options& opts, int max_threads);
void write_size_header(std::ostream& out, const options& opts, std::uint64_t size);

namespace detail {
template <tick_clock Clock, counting_method... M>
void run_methods(method_list<M...>, std::ostream& out, const options& opts, std::uint64_t size,
                 std::mt19937& seed_engine, seed_distribution_type& seed_distribution) {
    [[maybe_unused]] auto one = [&]<counting_method Method>() {
        if (!opts.terse) out << Method::label() << ":\t";
        run_series<Method, Clock>(seed_engine, seed_distribution, size, opts.full_listing, out);
        out << std::endl;
    };
    (one.template operator()<M>(), ...);
}
}  // namespace detail

// Writes the report of a whole run to `out`. The method lists and the clock are
// parameters so that a test can render a report for tiny sizes.
template <class Always = always_methods, class Atomic = atomic_methods, tick_clock Clock = steady_ticks>
void write_report(std::ostream& out, const options& opts, int max_threads, const size_plan& plan = {}) {
    write_banner(out, opts, max_threads);
    std::mt19937 seed_engine;
    seed_distribution_type seed_distribution;  // the full 32-bit range
    for (std::uint64_t size = plan.largest; size >= plan.smallest && size > 0; size /= 2) {
        write_size_header(out, opts, size);
        detail::run_methods<Clock>(Always{}, out, opts, size, seed_engine, seed_distribution);
        if (opts.with_atomic) detail::run_methods<Clock>(Atomic{}, out, opts, size, seed_engine, seed_distribution);
        out << std::endl;
    }
}

// The program: writes the report for `opts` to `out` with the runtime's thread
// count and returns the exit status. A buffer that cannot be allocated or a
// report that cannot be written ends the run with one line on `err` and status 1.
int run_program(const options& opts, std::ostream& out, std::ostream& err);

}  // namespace ostrivane
