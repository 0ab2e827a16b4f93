/*
 * Reshapes uniform random bytes in place and converts shapes to and from their names. Skewing is
 * one lookup per byte in a table built at compile time, so equal input bytes give equal output.
 * Parsing a name compares against shape_name, so both directions share one spelling.
 */
#include "data/data_shape.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace ostrivane {

namespace {
// How many of the 256 uniform values map to residual +r and to -r, for r = 1, 2, ...;
// 128 map to 0, and the rest (38 values) give one each to +-7 .. +-25.
constexpr int near_share[] = {20, 10, 6, 4, 3, 2};
constexpr int tail_reach = 25;

constexpr std::array<std::uint8_t, 256> make_skew_table() {
    std::array<std::uint8_t, 256> table{};
    int next = 128;  // 0 .. 127 stay 0
    auto give = [&](int residual, int count) {
        // Negative residuals wrap to a byte, so -1 is stored as 255: inputs 128 to 147 give 1, and
        // 148 to 167 give 255.
        for (int i = 0; i < count; ++i) table[static_cast<std::size_t>(next++)] = static_cast<std::uint8_t>(residual & 0xff);
    };
    int r = 1;
    for (int share : near_share) {
        give(r, share);
        give(-r, share);
        ++r;
    }
    for (; r <= tail_reach; ++r) {
        give(r, 1);
        give(-r, 1);
    }
    // Reaching the throw in constant evaluation stops the build; the shares must satisfy 128 + 2 x
    // 45 + 2 x 19 = 256.
    return next == 256 ? table : throw "the skew table must use every byte value once";
}

constexpr std::array<std::uint8_t, 256> skew_table = make_skew_table();
}  // namespace

std::string_view shape_name(data_shape shape) noexcept {
    switch (shape) {
        case data_shape::uniform: return "uniform";
        case data_shape::skewed: return "skewed";
        case data_shape::constant: return "constant";
    }
    return "unknown";
}

std::optional<data_shape> shape_named(std::string_view name) noexcept {
    for (data_shape s : data_shapes)
        if (shape_name(s) == name) return s;
    return std::nullopt;
}

std::uint8_t skewed_byte(std::uint8_t u) noexcept { return skew_table[u]; }

void apply_shape(data_shape shape, std::span<std::uint8_t> bytes) noexcept {
    switch (shape) {
        case data_shape::uniform: break;
        case data_shape::skewed:
            for (std::uint8_t& b : bytes) b = skew_table[b];
            break;
        case data_shape::constant:
            // front() needs a non-empty span; the other bytes may be unset on entry.
            if (!bytes.empty()) std::memset(bytes.data(), bytes.front(), bytes.size());
            break;
    }
}

}  // namespace ostrivane
