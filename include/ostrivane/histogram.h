/* Ostrivane's byte histogram: the counts of each of the 256 byte values of a
 * buffer, with the quickest kernel this CPU runs, chosen once at the first
 * call. C99 and C++; thread-safe: any number of threads may call at once.
 *
 *   uint64_t counts[256];
 *   if (ostrivane_count_bytes(data, size, counts) != 0) { ... }
 *
 * Counts are 64-bit and exact for any length. Every call returns 0 on
 * success, or one of the negative codes below and leaves `counts` untouched.
 * A null `data` with a size of 0 is an empty buffer. */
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
 * does not run (unset or empty: the library chooses). */
#define OSTRIVANE_ERROR_BAD_KERNEL (-4)

/* Overwrites counts[b] with the number of bytes of data[0, size) equal to b. */
OSTRIVANE_API int ostrivane_count_bytes(const void* data, size_t size, uint64_t counts[256]);

/* Adds the number of bytes of data[0, size) equal to b to counts[b]. */
OSTRIVANE_API int ostrivane_add_bytes(const void* data, size_t size, uint64_t counts[256]);

/* As ostrivane_count_bytes, split over `threads` OpenMP threads (0: the
 * OpenMP runtime's own team, OMP_NUM_THREADS and friends). Small buffers are
 * counted on the calling thread alone, where a team would cost more than it
 * saves. Call it from outside a parallel region: inside one, nesting rules
 * may give it a team of one. */
OSTRIVANE_API int ostrivane_count_bytes_parallel(const void* data, size_t size, int threads, uint64_t counts[256]);

/* The kernel the calls use on this CPU: "avx512", "avx2", "avx2-4tables",
 * "sse2", "neon" or "scalar"; OSTRIVANE_KERNEL's where it names one this CPU
 * runs, and otherwise the quickest in a measurement of about half a
 * millisecond made once, at the first call. A static string. */
OSTRIVANE_API const char* ostrivane_kernel_name(void);

#ifdef __cplusplus
}
#endif

#endif
