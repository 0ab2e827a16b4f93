#pragma once
// What the benchmarks of small calls share: this machine's text,
// executables and compressed files (and one value) as data, cut into blocks
// that the calls take in turn, as a block compressor walks a file, and a
// call timed per call over many blocks, so that neither a block nor its
// branches are learnt.

#include <time.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/machine_files.hpp"

namespace ostrivane::bench {

inline double now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return 1e9 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec);
}

struct data_kind {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The kinds a compressor meets: text, executables, compressed files, and a
// block of one value. A kind this machine has no files of is left out.
inline std::vector<data_kind> client_kinds(std::size_t enough) {
    std::vector<data_kind> kinds;
    for (file_kind& f : machine_file_kinds(enough))
        if (!f.bytes.empty()) kinds.push_back({f.name, std::move(f.bytes)});
    kinds.push_back({"one value", std::vector<std::uint8_t>(enough, 'a')});
    return kinds;
}

// Codes of an alphabet of `symbols` (at most 256) made from bytes, skewed as
// a compressor's length codes are: below half the alphabet a code for each
// value, above it a code for each power of two.
inline std::vector<std::uint8_t> codes_of(const std::vector<std::uint8_t>& bytes, unsigned symbols) {
    std::vector<std::uint8_t> codes(bytes.size());
    const unsigned half = symbols / 2;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned b = bytes[i];
        const unsigned code = b < half ? b : half + static_cast<unsigned>(std::bit_width(b - half + 1)) - 1;
        codes[i] = static_cast<std::uint8_t>(std::min(code, symbols - 1));
    }
    return codes;
}

// Blocks of one size cut from a kind's bytes, taken in turn: at most this
// many, more than a branch predictor keeps apart.
inline constexpr std::size_t most_blocks = 256;

class blocks {
public:
    // A power of two of blocks, so that taking the next costs a mask, not a
    // division.
    blocks(const std::vector<std::uint8_t>& bytes, std::size_t size)
        : size_(size), count_(std::bit_floor(std::max<std::size_t>(1, std::min(most_blocks, bytes.size() / size)))) {
        // A kind shorter than one block is repeated to fill it.
        data_.resize(count_ * size_);
        for (std::size_t i = 0; i < data_.size(); ++i) data_[i] = bytes[i % bytes.size()];
    }
    std::size_t size() const noexcept { return size_; }
    std::size_t count() const noexcept { return count_; }
    const std::uint8_t* at(std::size_t i) const noexcept { return data_.data() + (i & (count_ - 1)) * size_; }
    std::vector<std::uint8_t>& bytes() noexcept { return data_; }

private:
    std::size_t size_, count_;
    std::vector<std::uint8_t> data_;
};

// Calls per timing: enough bytes (64 KiB, some 10 to 100 us) that the
// clock's own cost is lost, and never fewer than every block twice.
inline std::size_t calls_for(const blocks& b) {
    return std::max<std::size_t>(2 * b.count(), (std::size_t{64} << 10) / b.size());
}

// Nanoseconds per call of call(block, size), each call on the next block,
// after one pass over every block.
template <class Call>
double ns_per_call(const blocks& b, Call&& call) {
    for (std::size_t i = 0; i < b.count(); ++i) call(b.at(i), b.size());
    const std::size_t calls = calls_for(b);
    const double start = now_ns();
    for (std::size_t i = 0; i < calls; ++i) call(b.at(i), b.size());
    return (now_ns() - start) / static_cast<double>(calls);
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace ostrivane::bench
