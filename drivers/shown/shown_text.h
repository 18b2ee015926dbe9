#pragma once
// Bytes from outside (a name the remote side chose, lrzsz's own words) in a form that is safe to
// write to a terminal: it can be read, and it never acts. Printable ASCII and valid UTF-8
// printable characters stay as they are; every other byte is written as a backslash and three
// octal digits, as `ls -b` writes it ("\033" for ESC): the C0 controls, DEL, the C1 controls
// (as the bytes 0x80 to 0x9f and as UTF-8, U+0080 to U+009F), the characters that reorder or
// break the text around them (the bidirectional controls, U+2028 and U+2029), and each byte that
// is no part of valid UTF-8. A backslash itself is written "\\", so the shown form is read back
// unambiguously. Nothing of this depends on the locale; the columns are counted as a UTF-8
// terminal shows them, with the C library's wcwidth in its C.UTF-8 locale whatever the user's.

#include <cstddef>
#include <string>
#include <string_view>

namespace line {

// The shown form of bytes.
std::string ShownText(std::string_view bytes);

// The columns a shown form takes on the terminal: one a character, two a wide one (CJK, the
// emoji), none a combining mark, as wcwidth counts them.
std::size_t ShownColumns(std::string_view shown);

// The shown form of bytes within at most `columns` columns: whole when it fits, else cut with
// "..." after as much as fits, never inside an escape or a character. Fewer than 4 columns: "...".
std::string ShownWithin(std::string_view bytes, std::size_t columns);

}  // namespace line
