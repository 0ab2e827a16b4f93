#pragma once
// The whole run: banner, one block per buffer size, one line per method; or
// the same rounds as CSV rows.

#include <cstdint>
#include <ostream>
#include <random>
#include <span>
#include <string>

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
// Rows that "/fast" adds after all the others: the quickest counter here, and
// the time to merely read the buffer, on one thread and on all.
using fast_methods = method_list<fast_counter, parallel_counter<fast_counter>, read_counter,
                                 parallel_counter<read_counter>>;

void write_banner(std::ostream& out, const options& opts, int max_threads);
void write_size_header(std::ostream& out, const options& opts, std::uint64_t size);

inline constexpr const char* csv_header = "size_bytes,method,threads,data,round,seconds,verified,gib_per_s";
inline constexpr const char* csv_line_end = "\r\n";  // RFC 4180 records end in CRLF

// One CSV record of a timed round (round counted from 1).
void write_csv_row(std::ostream& out, std::uint64_t size, std::string_view method, int threads, data_shape shape,
                   int round, double seconds, bool verified);

namespace detail {
// Calls f.template operator()<M>() for every method M of the list, in order.
template <counting_method... M, class F>
void for_each_method(method_list<M...>, F&& f) {
    (f.template operator()<M>(), ...);
}

template <class Always, class Atomic, class Fast, class F>
void for_each_run_method(const options& opts, F&& f) {
    for_each_method(Always{}, f);
    if (opts.with_atomic) for_each_method(Atomic{}, f);
    if (opts.with_fast) for_each_method(Fast{}, f);
}
}  // namespace detail

// Writes the text report of a whole run to `out`. The method lists and the
// clock are parameters so that a test can render a report for tiny sizes.
template <class Always = always_methods, class Atomic = atomic_methods, tick_clock Clock = steady_ticks,
          class Fast = fast_methods>
void write_report(std::ostream& out, const options& opts, int max_threads, const size_plan& plan = {}) {
    write_banner(out, opts, max_threads);
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;  // the full 32-bit range
    for (std::uint64_t size = plan.largest; size >= plan.smallest && size > 0; size /= 2) {
        write_size_header(out, opts, size);
        detail::for_each_run_method<Always, Atomic, Fast>(opts, [&]<counting_method M>() {
            if (!opts.terse) out << M::label() << ":\t";
            run_series<M, Clock>(seed_engine, seed_distribution, size, opts.full_listing, out, opts.shape);
            out << std::endl;
        });
        out << std::endl;
    }
}

// The same run as CSV: a header, then one record per timed round in run order.
// The rounds, seeds and buffers are those of the text report.
template <class Always = always_methods, class Atomic = atomic_methods, tick_clock Clock = steady_ticks,
          class Fast = fast_methods>
void write_csv_report(std::ostream& out, const options& opts, int max_threads, const size_plan& plan = {}) {
    out << csv_header << csv_line_end;
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;
    for (std::uint64_t size = plan.largest; size >= plan.smallest && size > 0; size /= 2) {
        detail::for_each_run_method<Always, Atomic, Fast>(opts, [&]<counting_method M>() {
            (void)run_rounds<M, Clock>(seed_engine, seed_distribution, size, opts.shape,
                                       [&](int round, double seconds, bool verified) {
                                           write_csv_row(out, size, M::label(), max_threads, opts.shape, round + 1,
                                                         seconds, verified);
                                       });
            out.flush();
        });
    }
}

// The program: writes the report for `opts` to `out` with the runtime's thread
// count and returns the exit status. A buffer that cannot be allocated or a
// report that cannot be written ends the run with one line on `err` and status 1.
int run_program(const options& opts, std::ostream& out, std::ostream& err);

// Reads the switches and runs the program; a bad switch is one line on `err`
// and status 2, with nothing run.
int run_command_line(std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

}  // namespace ostrivane
