#include "data/mt19937_jump.hpp"

#include <bit>
#include <random>
#include <stdexcept>
#include <vector>

namespace ostrivane::mt19937 {

namespace {

using word = std::uint64_t;
constexpr std::size_t word_bits = 64;

bool bit_of(const word* p, std::size_t i) noexcept { return (p[i / word_bits] >> (i % word_bits)) & 1u; }

// dst ^= src << shift, over src's first `words` words; dst must have room.
void xor_shifted(word* dst, const word* src, std::size_t words, std::size_t shift) noexcept {
    const std::size_t w = shift / word_bits, b = shift % word_bits;
    if (b == 0) {
        for (std::size_t i = 0; i < words; ++i) dst[w + i] ^= src[i];
        return;
    }
    word carry = 0;
    for (std::size_t i = 0; i < words; ++i) {
        dst[w + i] ^= (src[i] << b) | carry;
        carry = src[i] >> (word_bits - b);
    }
    dst[w + words] ^= carry;
}

// Bits n .. n+63 of p (zero past its end of `words` words).
word bits_at(const std::vector<word>& p, std::size_t n) noexcept {
    const std::size_t w = n / word_bits, b = n % word_bits;
    const word lo = w < p.size() ? p[w] : 0;
    if (b == 0) return lo;
    const word hi = w + 1 < p.size() ? p[w + 1] : 0;
    return (lo >> b) | (hi << (word_bits - b));
}

polynomial find_characteristic_polynomial() {
    // Berlekamp-Massey over twice as many bits as the state has: the low bit of
    // each raw output is a sequence whose shortest recurrence is phi.
    constexpr std::size_t n_bits = 2 * state_bits;
    constexpr std::size_t words = n_bits / word_bits + 4;
    // The sequence reversed, so that the terms a recurrence step needs lie at
    // rising bit positions: reversed bit (n_bits - 1 - n) is term n.
    std::vector<word> reversed(words, 0);
    std::mt19937 engine;
    for (std::size_t n = 0; n < n_bits; ++n)
        if (engine() & 1u) {
            const std::size_t r = n_bits - 1 - n;
            reversed[r / word_bits] |= word{1} << (r % word_bits);
        }

    // c is the connection polynomial so far, b the one before its last change
    // of length, gap the distance since; both keep degree within n_bits, so the
    // words of b that a shift would carry past the end are zero.
    std::vector<word> c(words, 0), b(words, 0), t;
    c[0] = b[0] = 1;
    std::size_t length = 0, gap = 1;
    for (std::size_t n = 0; n < n_bits; ++n) {
        // Discrepancy: sum over i <= length of c_i * s_{n-i}.
        const std::size_t offset = n_bits - 1 - n;
        word acc = 0;
        for (std::size_t w = 0; w <= length / word_bits; ++w) acc ^= c[w] & bits_at(reversed, offset + w * word_bits);
        // c has no terms past `length`, so only bits within it count.
        if ((std::popcount(acc) & 1) == 0) {
            ++gap;
            continue;
        }
        if (2 * length <= n) {
            t = c;
            xor_shifted(c.data(), b.data(), words - gap / word_bits - 2, gap);
            length = n + 1 - length;
            b = std::move(t);
            gap = 1;
        } else {
            xor_shifted(c.data(), b.data(), words - gap / word_bits - 2, gap);
            ++gap;
        }
    }
    if (length != state_bits) throw std::logic_error("MT19937 recurrence of unexpected length");
    // phi is the reciprocal of the connection polynomial c: phi_k = c_(length-k).
    polynomial phi{};
    for (std::size_t k = 0; k <= length; ++k)
        if (bit_of(c.data(), length - k)) phi[k / word_bits] |= word{1} << (k % word_bits);
    return phi;
}

constexpr std::size_t poly_words = std::tuple_size_v<polynomial>;

// p (degree below 2 * state_bits - 1, in 2 * poly_words + 1 words) reduced mod
// phi into out; p is overwritten.
void reduce(word* p, const polynomial& phi, polynomial& out) noexcept {
    for (std::size_t i = 2 * state_bits - 2; i >= state_bits; --i)
        if (bit_of(p, i)) xor_shifted(p, phi.data(), poly_words, i - state_bits);
    for (std::size_t w = 0; w < poly_words; ++w) out[w] = p[w];
}

// Spreads the 32 bits of x to the even bits of the result: squaring over GF(2).
word spread(std::uint32_t x) noexcept {
    word v = x;
    v = (v | (v << 16)) & 0x0000ffff0000ffffu;
    v = (v | (v << 8)) & 0x00ff00ff00ff00ffu;
    v = (v | (v << 4)) & 0x0f0f0f0f0f0f0f0fu;
    v = (v | (v << 2)) & 0x3333333333333333u;
    v = (v | (v << 1)) & 0x5555555555555555u;
    return v;
}

}  // namespace

const polynomial& characteristic_polynomial() {
    static const polynomial phi = find_characteristic_polynomial();
    return phi;
}

polynomial jump_polynomial(std::uint64_t steps) {
    const polynomial& phi = characteristic_polynomial();
    polynomial g{};
    g[0] = 1;
    std::array<word, 2 * poly_words + 1> wide;
    for (int bit = std::bit_width(steps) - 1; bit >= 0; --bit) {
        // g = g^2 mod phi
        wide.fill(0);
        for (std::size_t w = 0; w < poly_words; ++w) {
            wide[2 * w] = spread(static_cast<std::uint32_t>(g[w]));
            wide[2 * w + 1] = spread(static_cast<std::uint32_t>(g[w] >> 32));
        }
        reduce(wide.data(), phi, g);
        if ((steps >> bit) & 1u) {
            // g = g * x mod phi
            word carry = 0;
            for (std::size_t w = 0; w < poly_words; ++w) {
                const word next = g[w] >> (word_bits - 1);
                g[w] = (g[w] << 1) | carry;
                carry = next;
            }
            if (bit_of(g.data(), state_bits))
                for (std::size_t w = 0; w < poly_words; ++w) g[w] ^= phi[w];
        }
    }
    return g;
}

void jump_state(const std::uint32_t* window, const polynomial& jump, std::uint32_t* out) noexcept {
    // Horner's rule for the sum of g_i T^i window: acc = T(acc) + g_i window,
    // from the top coefficient down, with acc in a ring of state_words words.
    std::array<std::uint32_t, state_words> ring{};
    std::size_t head = 0;  // ring[head] is word 0 of the window acc stands for
    auto at = [&](std::size_t j) -> std::uint32_t& {
        const std::size_t r = head + j;
        return ring[r < state_words ? r : r - state_words];
    };
    int top = static_cast<int>(state_bits) - 1;
    while (top >= 0 && !bit_of(jump.data(), static_cast<std::size_t>(top))) --top;
    for (int i = top; i >= 0; --i) {
        // Word 0 leaves; the new word state_words - 1 takes its place.
        ring[head] = twist_word(at(0), at(1), at(shift_words));
        head = head + 1 < state_words ? head + 1 : 0;
        if (bit_of(jump.data(), static_cast<std::size_t>(i))) {
            const std::size_t first = state_words - head;
            for (std::size_t j = 0; j < first; ++j) ring[head + j] ^= window[j];
            for (std::size_t j = first; j < state_words; ++j) ring[j - first] ^= window[j];
        }
    }
    for (std::size_t j = 0; j < state_words; ++j) out[j] = at(j);
}

}  // namespace ostrivane::mt19937
