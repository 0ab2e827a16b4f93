#pragma once
// A range of bytes placed `offset` bytes past a 64-byte boundary, with the
// bytes of its allocation before and after it made unaddressable under
// AddressSanitizer, so that a kernel's read or write outside it is caught.

#include <cstddef>
#include <cstdint>

#include "utility/aligned_buffer.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define OSTRIVANE_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRIVANE_FUZZ_ASAN 1
#endif
#endif
#ifdef OSTRIVANE_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace ostrivane {

class guarded_range {
public:
    guarded_range(std::size_t offset, std::size_t length)
        : storage_(offset + length + guard_bytes), begin_(reinterpret_cast<std::uint8_t*>(storage_.data()) + offset),
          length_(length) {
#ifdef OSTRIVANE_FUZZ_ASAN
        ASAN_POISON_MEMORY_REGION(storage_.data(), offset);
        ASAN_POISON_MEMORY_REGION(begin_ + length, guard_bytes);
#endif
    }
    ~guarded_range() {
#ifdef OSTRIVANE_FUZZ_ASAN
        ASAN_UNPOISON_MEMORY_REGION(storage_.data(), storage_.size());
#endif
    }
    guarded_range(const guarded_range&) = delete;
    guarded_range& operator=(const guarded_range&) = delete;

    std::uint8_t* begin() noexcept { return begin_; }
    std::uint8_t* end() noexcept { return begin_ + length_; }

private:
    // A whole vector step past the end: a kernel that reads one step too far
    // lands in it.
    static constexpr std::size_t guard_bytes = 64;
    aligned_buffer<64> storage_;
    std::uint8_t* begin_;
    std::size_t length_;
};

}  // namespace ostrivane
