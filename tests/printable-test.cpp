#include <gtest/gtest.h>

#include <string>

#include "utility/printable.hpp"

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
        // What a terminal acts on past ASCII: a C1 control (CSI), the line
        // separator, and every bidirectional control, which would show
        // "invoice_<U+202E>txt.exe" as "invoice_exe.txt".
        {"a\xc2\x9b" "2Jb \xe2\x80\xa8", "a\\u009b2Jb \\u2028"},
        {"invoice_\xe2\x80\xaetxt.exe", "invoice_\\u202etxt.exe"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
        {"\xe2\x81\xa6" "a\xe2\x81\xa7" "b\xe2\x81\xa8" "c\xe2\x81\xa9", "\\u2066a\\u2067b\\u2068c\\u2069"},
        {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
        // Their neighbours, right-to-left letters and a cut sequence stay.
        {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa \xd7\xa9\xd7\x9c",
         "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa \xd7\xa9\xd7\x9c"},
        {"cut \xe2\x80", "cut \xe2\x80"},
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
