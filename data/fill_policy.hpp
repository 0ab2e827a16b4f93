#pragma once
// Which threads make a method's test buffers, and why.

#include <cstdint>

#include "counters/counting_method.hpp"
#include "platform/cache_size.hpp"

namespace ostrivane {

// The calling thread, or for large buffers the harness's worker threads too.
enum class fill_threads { calling, workers_for_large };

// A method on every thread gets buffers filled on the calling thread: filling
// on the workers left the single-thread methods' times as they were but made
// the methods on every thread measure 17-36% slower. A single-thread method's large buffers, at least
// parallel_fill_threshold() bytes in memory used before, are made by the
// workers too: the calling thread makes the last cache_bytes() with ordinary
// stores and the workers stream the rest past the caches, so that the caches
// hold what a fill on the calling thread alone leaves there. Fresh memory is
// always first touched by the calling thread, so that where its pages come
// from does not change.
template <counting_method M>
inline constexpr fill_threads fill_threads_for =
    counts_on_all_threads<M> ? fill_threads::calling : fill_threads::workers_for_large;

// Twice the last-level cache: below it the workers' share would be smaller
// than the part the calling thread makes anyway.
inline std::uint64_t parallel_fill_threshold() { return 2 * cache_bytes(); }

}  // namespace ostrivane
