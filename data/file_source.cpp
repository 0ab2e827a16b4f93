#include "data/file_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "data/data_fingerprint.hpp"
#include "platform/interrupt.hpp"
#include "utility/printable.hpp"

namespace ostrivane {

namespace {
// Reads from a stream whose length is not known beforehand grow by doubling
// from this.
constexpr std::uint64_t first_read_bytes = std::uint64_t{1} << 20;

[[noreturn]] void fail_with_errno() { throw data_file_error(std::strerror(errno)); }

// Closes a descriptor the reader opened, never standard input.
class opened_file {
public:
    explicit opened_file(const std::string& path) {
        if (path == standard_input_path) return;
        // Not waiting here for a FIFO's writer: the reads wait, where a
        // request to stop can end the wait.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) fail_with_errno();
        owned_ = true;
    }
    ~opened_file() {
        if (owned_) ::close(fd_);
    }
    opened_file(const opened_file&) = delete;
    opened_file& operator=(const opened_file&) = delete;
    int fd() const noexcept { return fd_; }

private:
    int fd_ = STDIN_FILENO;
    bool owned_ = false;
};

// Reads up to `want` bytes to `out`; fewer only at the end of the data.
// A stream is waited for before each read, so that a request to stop ends a
// wait for a writer (throws stopped_while_waiting).
std::uint64_t read_up_to(int fd, bool stream, std::uint8_t* out, std::uint64_t want) {
    std::uint64_t got = 0;
    while (got < want) {
        if (stream && !wait_readable(fd)) throw stopped_while_waiting();
        const ssize_t n = ::read(fd, out + got, static_cast<std::size_t>(std::min<std::uint64_t>(want - got, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            fail_with_errno();
        }
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    return got;
}

// Whether `path` names this process's standard input, which a child process
// does not share: /dev/stdin and its like, or the pipe, FIFO or terminal that
// standard input is.
bool names_standard_input(const std::string& path) {
    if (path == standard_input_path) return true;
    for (const char* name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"})
        if (path == name) return true;
    struct stat named {}, input {};
    if (::stat(path.c_str(), &named) != 0 || ::fstat(STDIN_FILENO, &input) != 0) return false;
    // A regular file that standard input was redirected from can be opened
    // again by its name; a stream cannot.
    return named.st_dev == input.st_dev && named.st_ino == input.st_ino && !S_ISREG(input.st_mode);
}
}  // namespace

std::string file_source::value_error(std::string_view value) {
    return value.empty() ? "/file: needs the path of a file, or - for standard input" : "";
}

std::string file_source::two_values_error() { return "more than one data file given; choose one"; }

data_naming file_source::naming_of(const std::string& path) {
    return {path == standard_input_path ? "standard input" : path, "file:" + path, true};
}

std::string file_source::repeat_refusal(const std::string& path) {
    return names_standard_input(path) ? "cannot read standard input once for every process; give a file" : "";
}

file_source file_source::open(const std::string& path, const source_request& request) {
    try {
        return file_source(path, request.most_bytes, request.memory_budget);
    } catch (const data_file_error& e) {
        const std::string what = path == standard_input_path ? "standard input" : "\"" + printable(path) + "\"";
        throw data_switch_error("cannot use " + what + " as data: " + e.what());
    }
}

file_source::file_source(std::string path, std::uint64_t max_bytes, std::uint64_t memory_budget)
    : path_(std::move(path)) {
    const opened_file file(path_);
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) fail_with_errno();
    if (S_ISDIR(info.st_mode)) throw data_file_error("is a directory");
    const bool length_known = S_ISREG(info.st_mode) && info.st_size > 0;
    // A stream grows its memory by doubling: at the last step the old half
    // and the new whole are both held.
    const std::uint64_t reads = length_known ? std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), max_bytes)
                                             : max_bytes;
    const std::uint64_t peak = length_known ? reads : reads + reads / 2;
    if (peak > memory_budget)
        throw data_file_error("the run would hold up to " + std::to_string(peak) + " bytes of it, and only " +
                              std::to_string(memory_budget) + " bytes of memory are left for it");
    if (length_known) {
        // A regular file's length is known: one allocation of what the run uses.
        bytes_ = test_memory(reads);
        length_ = read_up_to(file.fd(), false, reinterpret_cast<std::uint8_t*>(bytes_.data()), reads);
    } else {
        // Pipes, devices and files that give no length (those of /proc): read
        // until the end or max_bytes, growing the memory.
        std::uint64_t capacity = std::min(first_read_bytes, max_bytes);
        for (;;) {
            test_memory grown(capacity);
            if (length_ > 0) std::memcpy(grown.data(), bytes_.data(), static_cast<std::size_t>(length_));
            bytes_ = std::move(grown);
            const std::uint64_t got =
                read_up_to(file.fd(), true, reinterpret_cast<std::uint8_t*>(bytes_.data()) + length_, capacity - length_);
            length_ += got;
            if (length_ < capacity || capacity == max_bytes) break;
            capacity = std::min(2 * capacity, max_bytes);
        }
    }
    if (length_ == 0) throw data_file_error("is empty");
    // A regular file that ended early shrank since it was asked its size.
    size_ = length_known && length_ == reads ? static_cast<std::uint64_t>(info.st_size) : length_;
    size_at_least_ = !length_known && length_ == max_bytes;
}

std::uint64_t file_source::fingerprint() const noexcept {
    return data_fingerprint(reinterpret_cast<const std::uint8_t*>(bytes_.data()), length_, size_);
}

data_naming file_source::naming() const {
    data_naming named = naming_of(path_);
    named.extent.bytes = size_;
    named.extent.at_least = size_at_least_;
    return named;
}

std::string_view file_source::name() const noexcept {
    return path_ == standard_input_path ? std::string_view("standard input") : std::string_view(path_);
}

void file_source::fill(const buffer_request& request, std::span<std::uint8_t> bytes) const {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes_.data());
    std::uint64_t from = window_start(request.index, bytes.size(), length_);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - at, length_ - from));
        std::memcpy(bytes.data() + at, data + from, n);
        at += n;
        from = 0;
    }
}

}  // namespace ostrivane
