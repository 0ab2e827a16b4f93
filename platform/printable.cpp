#include "platform/printable.hpp"

#include <cstddef>

namespace ostrivane {

namespace {
void append_escaped(std::string& shown, unsigned char byte) {
    constexpr char hex[] = "0123456789abcdef";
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
}  // namespace

std::string printable(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            append_escaped(shown, byte);
        } else {
            shown += c;
        }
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
