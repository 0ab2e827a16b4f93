#pragma once
// The threads of the library's parallel count: its own, not the OpenMP
// runtime's, so that a call never waits for a sleeping thread to wake and a
// forked child counts as its parent did.
//
// The buffer is cut into pieces that the calling thread and every worker
// that turns up claim one at a time: the caller starts at once, and a worker
// still waking finds less or nothing left, so a count after idle costs about
// what the caller alone needs. Workers stay awake a short while after each
// count (back-to-back calls find them ready), then sleep.

#include <cstddef>
#include <cstdint>

namespace ostrivane {

// The threads a parallel count that asks for `asked` gets, the caller
// included: `asked`, or for 0 what an OpenMP program's parallel region would
// take (the first number of OMP_NUM_THREADS where that is a list of positive
// counts, as GCC's runtime reads it),
// and otherwise, or past it, the CPUs this process may run on (its affinity),
// at least 1: more would only take turns. The variable and the affinity are
// read at each call.
int counting_threads(int asked) noexcept;

// Adds the counts of data[0, size) to total[256], on the calling thread and
// up to `helpers` workers, started at first need (fewer if the system
// refuses threads; a later call tries again). Any number of threads may call
// at once: a call that finds the workers busy with another, or made by a
// thread whose scheduling policy the workers do not have, counts on its own
// thread.
void count_with_team(const std::uint8_t* data, std::size_t size, int helpers, std::uint64_t* total) noexcept;

// Adds the counts of each of `rows` rows, row r the row_size bytes at
// data + r * row_stride, to its own counts[256 r, 256 r + 256), as
// count_with_team does; the counts must not lie inside the rows.
void count_rows_with_team(const std::uint8_t* data, std::size_t row_size, std::ptrdiff_t row_stride, std::size_t rows,
                          int helpers, std::uint64_t* counts) noexcept;

}  // namespace ostrivane
