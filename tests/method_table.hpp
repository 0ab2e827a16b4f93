#pragma once
// Checks every counting method against a plain recount over a table of
// alignments and lengths, on histograms that already hold counts.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "library/byte_histogram.hpp"
#include "counters/counting_method.hpp"
#include "expected_counts.hpp"
#include "utility/aligned_buffer.hpp"

namespace ostrivane {

// 0 to 300, and a few long ones that are not multiples of any block size.
inline std::vector<std::size_t> table_lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (std::size_t n : {1021u, 4096u, 65'543u, 1'000'003u}) lengths.push_back(n);
    return lengths;
}

// Random bytes on a 64-byte boundary, with room for every offset.
class random_bytes {
public:
    explicit random_bytes(std::size_t size, std::uint32_t seed = 12345) : storage_(size) {
        std::mt19937 g(seed);
        for (std::size_t i = 0; i < size; ++i) data()[i] = static_cast<std::uint8_t>(g());
    }
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(storage_.data()); }

private:
    aligned_buffer<64> storage_;
};

template <counting_method M>
void expect_exact_over_table(counting_effect effect, std::size_t max_offset, const std::vector<std::size_t>& lengths) {
    std::size_t longest = 0;
    for (std::size_t n : lengths) longest = std::max(longest, n);
    random_bytes bytes(longest + max_offset + 1);
    const byte_histogram before = prefilled();
    for (std::size_t offset = 0; offset <= max_offset; ++offset) {
        for (std::size_t n : lengths) {
            const std::uint8_t* begin = bytes.data() + offset;
            byte_histogram h = before;
            M{}.count(begin, begin + n, h);
            const byte_histogram want = expected_after(before, plain_count(begin, begin + n), effect);
            if (h != want) {
                ADD_FAILURE() << M::label() << " wrong at offset " << offset << ", length " << n;
                return;
            }
        }
    }
}

// Runs of one value long enough to overflow any 16-bit intermediate counter.
template <counting_method M>
void expect_long_runs(counting_effect effect) {
    constexpr std::size_t n = (std::size_t{1} << 20) + 3;
    aligned_buffer<64> storage(n + 1);
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(storage.data());
    for (int value : {0, 255, 97}) {
        std::fill(bytes, bytes + n + 1, static_cast<std::uint8_t>(value));
        const byte_histogram before = prefilled();
        byte_histogram h = before;
        M{}.count(bytes + 1, bytes + 1 + n, h);
        byte_histogram counted{};
        counted[value] = static_cast<std::int32_t>(n);
        EXPECT_EQ(h, expected_after(before, counted, effect)) << M::label() << " value " << value;
    }
}

}  // namespace ostrivane
