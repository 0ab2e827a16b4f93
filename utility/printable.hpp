#pragma once
// Names from outside the program (arguments, paths, host names) made safe to
// show in a line of text or a JSON string.

#include <string>
#include <string_view>

namespace ostrivane {

// `text` with every control character (a line break, an escape sequence) as
// \xNN, and the characters past ASCII that a terminal acts on (C1 controls,
// line and paragraph separators, the controls of bidirectional text) as
// \uNNNN, so that a name from outside (a file's path) stays on one line,
// reads in the order it is written and cannot drive the terminal; everything
// else as it is, bytes that are not UTF-8 too.
std::string printable(std::string_view text);

// `text` with every byte that is not part of valid UTF-8 as the four
// characters \xNN, the way printable() shows control bytes, so that a file
// name of any bytes becomes a string JSON can hold; valid UTF-8 as it is.
std::string valid_utf8(std::string_view text);

}  // namespace ostrivane
