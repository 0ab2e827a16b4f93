#pragma once
// The bytes of a file of the user's, or of standard input, as test data:
// "/file:PATH".

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/data_naming.hpp"
#include "data/data_source.hpp"
#include "data/data_switch.hpp"
#include "data/test_buffer.hpp"

namespace ostrivane {

// The path that names standard input.
inline constexpr std::string_view standard_input_path = "-";

// A file that gives no test data: it cannot be opened or read, is a
// directory, or is empty. what() is the reason alone, without the path.
class data_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where buffer `index` of `size` bytes starts in `length` bytes of data:
// buffer k holds the bytes from (k x size) mod length on, continuing from the
// start at the end (so data shorter than a buffer is repeated).
constexpr std::uint64_t window_start(int index, std::uint64_t size, std::uint64_t length) noexcept {
    return length == 0 ? 0 : static_cast<std::uint64_t>(index) * size % length;
}

class file_source {
public:
    // Reads `path` (standard_input_path: standard input, to its end) once, at
    // most `max_bytes` of it: no window of a run reaches further. Throws
    // data_file_error, or allocation_error when even those bytes cannot be had.
    // When the memory the reading could take (a stream's length is known only
    // at its end) passes `memory_budget`, throws data_file_error before any
    // read, saying how much it needs. A request to stop while it waits for
    // a stream's bytes throws stopped_while_waiting (platform/interrupt.hpp).
    file_source(std::string path, std::uint64_t max_bytes, std::uint64_t memory_budget = unlimited_memory);

    static constexpr std::uint64_t unlimited_memory = ~std::uint64_t{0};

    static constexpr std::string_view switch_prefix = "/file:";
    static constexpr std::string_view value_name = "PATH";
    static constexpr std::string_view usage = "count the bytes of PATH instead (- for standard input)";

    // The rest of the argument is the path, spaces and all; it must not be empty.
    static std::string value_error(std::string_view value);
    static std::string two_values_error();
    // Named by the path as given, which a "/repeat:" run knows without reading the file.
    static data_naming naming_of(const std::string& path);
    // Standard input, under any of its names, can be read only once.
    static std::string repeat_refusal(const std::string& path);
    // Reads the file for a run; a file that gives no data is a data_switch_error
    // that names it and says why.
    static file_source open(const std::string& path, const source_request& request);

    // The path as given, or "standard input".
    std::string_view name() const noexcept;
    const std::string& path() const noexcept { return path_; }
    // Named by its path and its size.
    data_naming naming() const;
    // How many bytes were read.
    std::uint64_t length() const noexcept { return length_; }
    // The file's size: a regular file's from the system, a stream's the bytes
    // read, which it may pass when the reading stopped at `max_bytes`.
    std::uint64_t size() const noexcept { return size_; }
    bool size_at_least() const noexcept { return size_at_least_; }
    // The bytes read and the size, as data_fingerprint gives them.
    std::uint64_t fingerprint() const noexcept;

    // Copies the request's window on the calling thread, as a fill there
    // leaves the caches; the seed is not used.
    void fill(const buffer_request& request, std::span<std::uint8_t> bytes) const;

private:
    std::string path_;
    test_memory bytes_;
    std::uint64_t length_ = 0;
    std::uint64_t size_ = 0;
    bool size_at_least_ = false;
};

}  // namespace ostrivane
