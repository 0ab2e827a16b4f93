#include "data/cache_eviction.hpp"

#include <cstddef>

#include "platform/worker_pool.hpp"
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "library/cpuid_leaves.hpp"
#endif

namespace ostrivane {

namespace {

constexpr std::uintptr_t line_bytes = 64;

#if defined(__x86_64__) || defined(__i386__)
// CLFLUSHOPT flushes lines in parallel; CLFLUSH, which every x86-64 has,
// one after another.
bool has_clflushopt() noexcept { return (cpuid_leaves_here().leaf7[1] >> 23) & 1u; }

__attribute__((target("clflushopt"))) void flush_lines_in_parallel(std::uintptr_t first, std::uintptr_t end) noexcept {
    for (std::uintptr_t line = first; line < end; line += line_bytes) _mm_clflushopt(reinterpret_cast<void*>(line));
    _mm_sfence();
}

void flush_lines(std::uintptr_t first, std::uintptr_t end) noexcept {
    static const bool optimised = has_clflushopt();
    if (optimised) return flush_lines_in_parallel(first, end);
    for (std::uintptr_t line = first; line < end; line += line_bytes) _mm_clflush(reinterpret_cast<void*>(line));
    _mm_mfence();
}
#elif defined(__aarch64__)
// Clean and invalidate to the point of coherency; Linux lets user code do it.
void flush_lines(std::uintptr_t first, std::uintptr_t end) noexcept {
    for (std::uintptr_t line = first; line < end; line += line_bytes) asm volatile("dc civac, %0" ::"r"(line) : "memory");
    asm volatile("dsb ish" ::: "memory");
}
#else
void flush_lines(std::uintptr_t, std::uintptr_t) noexcept {}
#endif

}  // namespace

void evict_from_caches(const std::uint8_t* data, std::uint64_t size) noexcept {
    if (size == 0) return;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(data) & ~(line_bytes - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + size;
    if (size < eviction_split_threshold) return flush_lines(first, end);
    worker_pool* pool = nullptr;
    try {
        pool = &worker_pool::shared();
    } catch (...) {
        return flush_lines(first, end);  // no workers to be had: all of it here
    }
    const std::uintptr_t lines = (end - first + line_bytes - 1) / line_bytes;
    const auto parts = static_cast<std::uintptr_t>(pool->parts());
    auto flush_part = [&](int t) noexcept {
        const auto part = static_cast<std::uintptr_t>(t);
        flush_lines(first + lines * part / parts * line_bytes, first + lines * (part + 1) / parts * line_bytes);
    };
    pool->run(flush_part);
}

}  // namespace ostrivane
