#include <gtest/gtest.h>

#include <string>

#include "platform/printable.hpp"

namespace ostrivane {
namespace {

TEST(printable, shows_control_bytes_escaped_and_everything_else_as_it_is) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"", ""},
        {"plain /path/a b.bin", "plain /path/a b.bin"},
        {"a\nb\x1b[2J\x7f", "a\\x0ab\\x1b[2J\\x7f"},
        {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},  // bytes past ASCII are left to valid_utf8
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.text;
}

TEST(valid_utf8, keeps_valid_sequences_and_escapes_each_byte_of_an_invalid_one) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"", ""},
        {"ascii \x01 stays", "ascii \x01 stays"},
        {"\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80"},  // 2, 3 and 4 bytes
        {"bad\xff.bin", "bad\\xff.bin"},
        {"\x80 lone continuation", "\\x80 lone continuation"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},                    // a sequence cut short at the end
        {"\xe2\x82 cut inside", "\\xe2\\x82 cut inside"},      // and in the middle
        {"\xc0\xaf overlong", "\\xc0\\xaf overlong"},          // an overlong '/'
        {"\xe0\x80\xaf overlong", "\\xe0\\x80\\xaf overlong"},
        {"\xed\xa0\x80 surrogate", "\\xed\\xa0\\x80 surrogate"},
        {"\xf4\x90\x80\x80 past U+10FFFF", "\\xf4\\x90\\x80\\x80 past U+10FFFF"},
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},              // U+10FFFF itself
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.text), c.shown) << printable(c.shown);
}

}  // namespace
}  // namespace ostrivane
