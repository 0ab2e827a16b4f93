#pragma once
// What a run measures: the buffer sizes and the one list of methods in run
// order, and the report it writes.

#include <cstdint>
#include <ostream>

#include "counters/counters.hpp"
#include "driver/options.hpp"
#include "parallel/parallel.hpp"
#include "report/report.hpp"

namespace ostrivane {

inline constexpr std::uint64_t largest_size = std::uint64_t{1} << 27;  // 128 MiB
inline constexpr std::uint64_t smallest_size = std::uint64_t{1} << 22;  // 4 MiB
inline constexpr size_plan default_sizes{largest_size, smallest_size};

// The run order, the only list of the methods: tests and benchmarks iterate
// it. Rows that always run, then the rows that "/atomic" adds.
using always_methods = method_list<reference_counter, sequential_counter, sse3_counter,
                                   parallel_counter<reference_counter>, parallel_counter<sequential_counter>,
                                   parallel_counter<sse3_counter>>;
using atomic_methods = method_list<atomic_counter, atomic2_counter, std_atomic_counter>;
// Rows that "/fast" adds after all the others: the quickest counter here, and
// the time to merely read the buffer, on one thread and on all.
using fast_methods = method_list<fast_counter, parallel_counter<fast_counter>, read_counter,
                                 parallel_counter<read_counter>>;
using every_method = joined_methods<always_methods, atomic_methods, fast_methods>;

// How the reports name the data of each source.
inline run_info describe(const generator_source& source, int max_threads) {
    const std::string name(source.name());
    return {max_threads, name, name, source.shape != data_shape::uniform};
}
inline run_info describe(const file_source& source, int max_threads) {
    return {max_threads, std::string(source.name()), "file:" + source.path(), true};
}

// Writes the report of a whole run over buffers from `source` to `out`, in the
// format `opts` asks for. The method lists, the clock and the sizes are
// parameters so that a test can render a report for tiny sizes with methods
// of its own.
template <class Always = always_methods, class Atomic = atomic_methods, tick_clock Clock = steady_ticks,
          class Fast = fast_methods, data_source Source>
void write_report(std::ostream& out, const options& opts, int max_threads, const size_plan& sizes,
                  const Source& source) {
    const method_selection<Always, Atomic, Fast> methods{{true, opts.with_atomic, opts.with_fast}};
    const run_info info = describe(source, max_threads);
    switch (opts.format) {
        case output_format::text: {
            text_report report(out, {.terse = opts.terse, .full_listing = opts.full_listing});
            run_all<Clock>(methods, sizes, source, info, report);
            break;
        }
        case output_format::csv: {
            csv_report report(out);
            run_all<Clock>(methods, sizes, source, info, report);
            break;
        }
    }
}

// The same over the generator's bytes in the shape `opts` asks for.
template <class Always = always_methods, class Atomic = atomic_methods, tick_clock Clock = steady_ticks,
          class Fast = fast_methods>
void write_report(std::ostream& out, const options& opts, int max_threads, const size_plan& sizes = default_sizes) {
    write_report<Always, Atomic, Clock, Fast>(out, opts, max_threads, sizes, generator_source{opts.shape});
}

// The bytes of the data file a run over `sizes` reads at most: every buffer
// of the largest size's series, back to back.
constexpr std::uint64_t file_bytes_used(const size_plan& sizes) noexcept {
    return buffers_per_series * sizes.largest;
}

}  // namespace ostrivane
