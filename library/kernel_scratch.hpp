#pragma once
// The memory a kernel counts in beside its input (tables, sorting buffers, a
// packed copy, the table of byte pairs): blocks of each thread, off the stack.
// A program may count on a thread of the smallest stack its system allows
// (PTHREAD_STACK_MIN, 16 KiB on x86-64 Linux, much of it the C library's),
// where the kernels' frames took 9 to 35 KiB, and the pair table is 256 KiB.
// Each block is made at its thread's first count that asks for it and kept
// until the thread ends, so that a count pays a thread-local load, not an
// allocation. A block starts zero-filled.

#include <cstddef>

namespace ostrivane {

// What the most demanding table kernel asks for (the AVX-512 kernel's four
// sorting buffers and its counts); each kernel checks that its own need fits.
inline constexpr std::size_t kernel_scratch_bytes = std::size_t{34} << 10;
// The pair kernel's block (pair_count.hpp): its pair table with its byte
// tables and a packed chunk, in whole pages.
inline constexpr std::size_t pair_scratch_bytes = std::size_t{272} << 10;
// A cache line: the kernels' tables and buffers start on one (each block
// itself starts a page).
inline constexpr std::size_t kernel_scratch_alignment = 64;

// The calling thread's block of kernel_scratch_bytes, or null where the
// memory cannot be had (a kernel then counts without tables). Not for two
// counts at once on one thread (a signal handler's inside another's).
void* kernel_scratch() noexcept;

// The calling thread's block of pair_scratch_bytes, or null likewise; its
// pages are faulted in when it is made. The kernel leaves it zero after each
// count, as it found it.
void* pair_scratch_memory() noexcept;

}  // namespace ostrivane
