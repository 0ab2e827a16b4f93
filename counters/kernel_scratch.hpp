#pragma once
// The memory a kernel counts in beside its input (tables, sorting buffers, a
// packed copy): one block per thread, off the stack. A program may count on a
// thread of the smallest stack its system allows (PTHREAD_STACK_MIN, 16 KiB
// on x86-64 Linux, much of it the C library's), where the kernels' frames
// took 9 to 35 KiB. Made at a thread's first count and kept until it ends, so
// that a count pays a thread-local load, not an allocation.

#include <cstddef>

namespace ostrivane {

// What the most demanding kernel asks for (the AVX-512 kernel's four sorting
// buffers and its counts); each kernel checks that its own need fits.
inline constexpr std::size_t kernel_scratch_bytes = std::size_t{34} << 10;
// A cache line: the kernels' tables and buffers start on one (the block
// itself starts a page).
inline constexpr std::size_t kernel_scratch_alignment = 64;

// The calling thread's scratch of kernel_scratch_bytes, aligned so, or null
// where the memory cannot be had (a kernel then counts without tables). Not
// for two counts at once on one thread (a signal handler's inside another's).
void* kernel_scratch() noexcept;

}  // namespace ostrivane
