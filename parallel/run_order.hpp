#pragma once
// The run order: the one list of the counting methods, single-thread and on
// every thread. Tests, benchmarks and fuzzers iterate it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "counters/counters.hpp"
#include "parallel/atomic_counters.hpp"
#include "parallel/parallel_counter.hpp"

namespace ostrivane {

// Rows that always run, then the rows that "/atomic" adds.
using always_methods = method_list<reference_counter, sequential_counter, sse3_counter,
                                   parallel_counter<reference_counter>, parallel_counter<sequential_counter>,
                                   parallel_counter<sse3_counter>>;
using atomic_methods = method_list<atomic_counter, atomic2_counter, std_atomic_counter>;
// Rows that "/fast" adds after all the others: the quickest counter here, and
// the time to merely read the buffer, on one thread and on all.
using fast_methods = method_list<fast_counter, parallel_counter<fast_counter>, read_counter,
                                 parallel_counter<read_counter>>;
using every_method = joined_methods<always_methods, atomic_methods, fast_methods>;

namespace run_order_detail {
template <counting_method... M>
constexpr bool labels_are_unique(method_list<M...>) {
    const std::string_view labels[] = {M::label()...};
    for (std::size_t i = 0; i < sizeof...(M); ++i)
        for (std::size_t j = i + 1; j < sizeof...(M); ++j)
            if (labels[i] == labels[j]) return false;
    return true;
}
}  // namespace run_order_detail

// "/methods:" and the reports tell the rows apart by their labels.
static_assert(run_order_detail::labels_are_unique(every_method{}), "two rows of the run order share a label");

// The labels of the run list, in run order.
inline std::vector<std::string> run_order_labels() {
    std::vector<std::string> labels;
    for_each_method(every_method{}, [&]<counting_method M>() { labels.emplace_back(M::label()); });
    return labels;
}

}  // namespace ostrivane
