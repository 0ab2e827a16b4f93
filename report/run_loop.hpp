#pragma once
// The one loop of a run: every size, every chosen method, every round, told
// to a report format as it happens.

#include <cstdint>

#include "counters/counting_method.hpp"
#include "data/data.hpp"
#include "measure/series.hpp"
#include "report/report_writer.hpp"

namespace ostrivane {

// Buffer sizes of a run, from largest down to smallest, halving each time.
struct size_plan {
    std::uint64_t largest = 0;
    std::uint64_t smallest = 0;
};

// Runs the methods of `methods` (anything with for_each over methods, such as
// a method_selection) at every size of `sizes` over buffers from `source`,
// and tells `report`. The seed engine is the run's own, so every run with the
// same plan counts the same buffers whatever the format.
template <tick_clock Clock = steady_ticks, class Methods, data_source Source, report_writer Report>
void run_all(const Methods& methods, const size_plan& sizes, const Source& source, const run_info& info,
             Report& report) {
    report.run_start(info);
    seed_engine_type seed_engine;
    seed_distribution_type seed_distribution;  // the full 32-bit range
    for (std::uint64_t size = sizes.largest; size >= sizes.smallest && size > 0; size /= 2) {
        report.size_start(size);
        methods.for_each([&]<counting_method M>() {
            report.method_start(M::label());
            const round_times times = run_rounds<M, Clock>(
                seed_engine, seed_distribution, size, source,
                [&](int round, double seconds, bool verified) { report.round_done(round, seconds, verified); });
            report.method_done(times);
        });
        report.size_done(size);
    }
    report.run_end();
}

}  // namespace ostrivane
