#include "utility/printable.hpp"

#include <cstddef>

namespace ostrivane {

namespace {
constexpr char hex[] = "0123456789abcdef";

void append_escaped(std::string& shown, unsigned char byte) {
    shown += "\\x";
    shown += hex[byte >> 4];
    shown += hex[byte & 15];
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when
// its first byte starts none (overlong forms, surrogates and code points past
// U+10FFFF are invalid, as RFC 3629 has it).
std::size_t utf8_sequence(std::string_view text) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xbf) return 0;
    return length;
}

// The code point of the valid UTF-8 sequence of `length` bytes at the start
// of `text`.
char32_t code_point(std::string_view text, std::size_t length) {
    const auto at = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    if (length == 1) return at(0);
    char32_t point = at(0) & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) point = point << 6 | (at(i) & 0x3f);
    return point;
}

// The characters past ASCII that a terminal acts on: the C1 controls, the
// line and paragraph separators, and the controls of bidirectional text
// (the marks, embeddings, overrides and isolates), which reorder what
// follows them, so that a file named "invoice_<U+202E>txt.exe" would read
// "invoice_exe.txt". The tools escape the same (shown() in tools/runs.py).
bool acted_on(char32_t point) {
    return (point >= 0x80 && point < 0xa0) || point == 0x2028 || point == 0x2029 || point == 0x061c ||
           point == 0x200e || point == 0x200f || (point >= 0x202a && point <= 0x202e) ||
           (point >= 0x2066 && point <= 0x2069);
}

void append_code_point(std::string& shown, char32_t point) {
    shown += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) shown += hex[(point >> shift) & 15];
}
}  // namespace

std::string printable(std::string_view text) {
    std::string shown;
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        const std::size_t n = utf8_sequence(text);
        if (byte < 0x20 || byte == 0x7f) {
            append_escaped(shown, byte);
        } else if (const char32_t point = n > 1 ? code_point(text, n) : 0; acted_on(point)) {
            append_code_point(shown, point);
        } else {
            // Bytes that are not UTF-8 are left to valid_utf8.
            shown.append(text.substr(0, n > 0 ? n : 1));
        }
        text.remove_prefix(n > 0 ? n : 1);
    }
    return shown;
}

std::string valid_utf8(std::string_view text) {
    std::string shown;
    while (!text.empty()) {
        if (const std::size_t n = utf8_sequence(text); n > 0) {
            shown.append(text.substr(0, n));
            text.remove_prefix(n);
        } else {
            append_escaped(shown, static_cast<unsigned char>(text[0]));
            text.remove_prefix(1);
        }
    }
    return shown;
}

}  // namespace ostrivane
