#pragma once
// Owned, aligned raw storage for the large buffers of a run.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace ostrivane {

// Thrown when a buffer cannot be had; names the size so the user can tell which.
class allocation_error : public std::runtime_error {
public:
    explicit allocation_error(std::uint64_t bytes)
        : std::runtime_error("cannot allocate " + std::to_string(bytes) + " bytes"), bytes_(bytes) {}
    std::uint64_t bytes() const noexcept { return bytes_; }

private:
    std::uint64_t bytes_;
};

// Move-only owner of `bytes` uninitialised bytes aligned to `Alignment`.
// Copying a large buffer by accident does not compile.
template <std::size_t Alignment>
class aligned_buffer {
public:
    aligned_buffer() noexcept = default;

    explicit aligned_buffer(std::uint64_t bytes) : bytes_(bytes) {
        if (bytes == 0) return;
        if (bytes > static_cast<std::uint64_t>(PTRDIFF_MAX)) throw allocation_error(bytes);
        data_ = static_cast<std::byte*>(
            ::operator new(static_cast<std::size_t>(bytes), std::align_val_t{Alignment}, std::nothrow));
        if (data_ == nullptr) throw allocation_error(bytes);
    }

    aligned_buffer(aligned_buffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    aligned_buffer& operator=(aligned_buffer&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            bytes_ = std::exchange(other.bytes_, 0);
        }
        return *this;
    }
    aligned_buffer(const aligned_buffer&) = delete;
    aligned_buffer& operator=(const aligned_buffer&) = delete;
    ~aligned_buffer() { release(); }

    std::byte* data() noexcept { return data_; }
    const std::byte* data() const noexcept { return data_; }
    std::uint64_t size() const noexcept { return bytes_; }

private:
    void release() noexcept {
        if (data_ != nullptr) ::operator delete(data_, std::align_val_t{Alignment});
        data_ = nullptr;
    }

    std::byte* data_ = nullptr;
    std::uint64_t bytes_ = 0;
};

}  // namespace ostrivane
