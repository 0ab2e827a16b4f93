/* Ostrivane's byte histogram: the counts of each of the 256 byte values of a
 * buffer, with the quickest kernel this CPU runs, chosen once at the first
 * call. C99 and C++; thread-safe: any number of threads may call at once.
 *
 *   uint64_t counts[256];
 *   if (ostrivane_count_bytes(data, size, counts) != 0) { ... }
 *
 * Counts are 64-bit (32-bit from ostrivane_count_bytes32, for compressors):
 * a call's counts are exact for any length, and ostrivane_add_bytes onto
 * counts already near 2^64 wraps a bin modulo 2^64 (16 EiB of one value). Every call returns 0 on success, or one of the
 * negative codes below and leaves `counts` untouched. A null `data` with a
 * size of 0 is an empty buffer. `counts` may lie inside `data`: every byte is
 * read before the counts are written.
 *
 * No call is async-signal-safe: none may be made from a signal handler. The
 * library's own threads block every signal, so a signal sent to the process
 * runs its handler on one of the program's threads, never on them. */
#ifndef OSTRIVANE_HISTOGRAM_H
#define OSTRIVANE_HISTOGRAM_H

#include <stddef.h>
#include <stdint.h>

#if defined(OSTRIVANE_BUILDING_LIBRARY)
#define OSTRIVANE_API __attribute__((visibility("default")))
#else
#define OSTRIVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* `data` is null while `size` is not 0. */
#define OSTRIVANE_ERROR_NULL_DATA (-1)
/* `counts` is null. */
#define OSTRIVANE_ERROR_NULL_COUNTS (-2)
/* `threads` is negative. */
#define OSTRIVANE_ERROR_BAD_THREADS (-3)
/* The environment variable OSTRIVANE_KERNEL names no kernel, or one this CPU
 * does not run (unset or empty: the library chooses). A refused value is
 * kept, and looked at again, at a getenv a call, only once it changes; a
 * kernel once chosen is kept for the process. */
#define OSTRIVANE_ERROR_BAD_KERNEL (-4)
/* ostrivane_count_bytes32 or ostrivane_count_symbols32 was given 2^32 bytes
 * or more. */
#define OSTRIVANE_ERROR_TOO_LARGE (-5)
/* ostrivane_count_symbols32 found a byte above max_symbol_value. */
#define OSTRIVANE_ERROR_SYMBOL_TOO_LARGE (-6)

/* Overwrites counts[b] with the number of bytes of data[0, size) equal to b. */
OSTRIVANE_API int ostrivane_count_bytes(const void* data, size_t size, uint64_t counts[256]);

/* Adds the number of bytes of data[0, size) equal to b to counts[b]. */
OSTRIVANE_API int ostrivane_add_bytes(const void* data, size_t size, uint64_t counts[256]);

/* The counts an entropy coder builds its tables from: overwrites counts[b]
 * with the number of bytes of data[0, size) equal to b, as 32-bit counts, and
 * sets *max_symbol to the largest byte value present and *largest_count to
 * the largest count (both 0 for no data). max_symbol and largest_count may
 * each be NULL; they are found while counting, not by another pass over the
 * data. size must be below 2^32 (OSTRIVANE_ERROR_TOO_LARGE otherwise, with
 * nothing written): the counts are then exact. All 256 counts are written,
 * also those above *max_symbol. max_symbol and largest_count may not point
 * into the counts nor at each other (they are written last, so such a count
 * holds the value written there). Small buffers are counted straight into
 * `counts` (where they lie apart from the data) by a plain loop or four
 * tables, with no fixed cost of the kernel's; asking for max_symbol or
 * largest_count adds about 10 to 25 ns there. */
OSTRIVANE_API int ostrivane_count_bytes32(const void* data, size_t size, uint32_t counts[256], unsigned* max_symbol,
                                          uint32_t* largest_count);

/* The counts of a small alphabet's symbols, one a byte (a compressor's
 * length codes, Huffman weights): overwrites counts[s] with the number of
 * bytes of data[0, size) equal to s, for s from 0 to max_symbol_value, and
 * writes nothing past counts[max_symbol_value] (those above 255 are 0). Where
 * a byte is above max_symbol_value, returns OSTRIVANE_ERROR_SYMBOL_TOO_LARGE:
 * counts[0, max_symbol_value] are then unspecified, and *max_symbol and
 * *largest_count left as they were. Otherwise as ostrivane_count_bytes32,
 * errors, outputs and their rules among them, but for the largest byte: a
 * quick pass of its own ahead of the count finds it, so that no byte past the
 * table is ever counted. `counts` may lie inside `data`. */
OSTRIVANE_API int ostrivane_count_symbols32(const void* data, size_t size, uint32_t* counts, unsigned max_symbol_value,
                                            unsigned* max_symbol, uint32_t* largest_count);

/* As ostrivane_count_bytes, split over up to `threads` threads, the caller
 * among them (0: as many as an OpenMP parallel region gets: the first number
 * of OMP_NUM_THREADS as it is at the call, read as GCC's runtime reads it,
 * or where that is unset or not a list of positive counts, the CPUs the
 * process may run on; the library itself uses
 * no OpenMP runtime); never more than the CPUs the process may run on, nor than
 * 64 KiB shares. The threads are the library's own, started at first need
 * and kept for the process; a thread the system refuses only leaves fewer,
 * and a later call tries again. They run SCHED_OTHER, whoever started them:
 * a caller of another scheduling policy (SCHED_IDLE, a real-time one) counts
 * on its own thread. Once they are started the library stays loaded until
 * the process ends (dlclose leaves it mapped; a later dlopen finds it and
 * its threads).
 * What it costs: below 192 KiB it is the single-thread call. Above, it pays
 * once the threads are awake: they stay so for 2 ms after a count
 * (OMP_WAIT_POLICY=passive: not at all), and a call that finds them asleep
 * counts on the calling thread alone below 2 MiB, and from 2 MiB wakes them
 * but starts counting at once, so that after idle it costs about what one
 * thread does. On CPUs that other work keeps busy a team can cost more than
 * it saves: the call waits for a thread preempted while it counts a piece.
 * A call made while another thread's parallel call runs counts on its own
 * thread. A child made by fork() counts as the parent did, with
 * threads of its own. */
OSTRIVANE_API int ostrivane_count_bytes_parallel(const void* data, size_t size, int threads, uint64_t counts[256]);

/* The histograms of many rows at once, the lanes of an image or a matrix:
 * adds the counts of row r, the `row_size` bytes at
 * (const char*)data + r * row_stride (a stride may be negative), to
 * counts[256 r + b], for each of `rows` rows. Split over up to `threads`
 * threads as ostrivane_count_bytes_parallel is, by whole rows (1: the
 * calling thread alone); below 192 KiB of rows in all, on the calling
 * thread. `counts` (256 x rows) must not lie inside the rows. A null `data`
 * with no rows, or rows of 0 bytes, is no data. */
OSTRIVANE_API int ostrivane_add_rows_parallel(const void* data, size_t row_size, ptrdiff_t row_stride, size_t rows,
                                              int threads, uint64_t* counts);

/* The kernel the calls use on this CPU, one of those ostrivane_kernel_name_at
 * names; OSTRIVANE_KERNEL's where it names one this CPU runs, and otherwise
 * the one chosen at the first call: from the CPU's features and what was
 * measured on CPUs of its family (microseconds), and only on a CPU the
 * library does not know by a measurement of about half a millisecond. A
 * static string. Where every count refuses OSTRIVANE_KERNEL
 * (OSTRIVANE_ERROR_BAD_KERNEL), why instead: one line that begins
 * "OSTRIVANE_KERNEL ", as no kernel's name does, valid until the calling
 * thread's next call of the library. */
OSTRIVANE_API const char* ostrivane_kernel_name(void);

/* The kernels of this build, those this CPU lacks among them: count of them,
 * and the name of kernel i (0 <= i < count, from the narrowest to the widest;
 * NULL for any other i), the names OSTRIVANE_KERNEL takes. Static strings;
 * neither call chooses a kernel. */
OSTRIVANE_API int ostrivane_kernel_count(void);
OSTRIVANE_API const char* ostrivane_kernel_name_at(int i);

#ifdef __cplusplus
}
#endif

#endif
