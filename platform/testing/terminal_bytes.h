#pragma once
// Whether text could act on a terminal, for tests of what the program shows of outside bytes:
// read here on its own terms (a few plain rules of UTF-8), never by the code under test.

#include <cstddef>
#include <string_view>

namespace platform {

// Whether CR and LF count as bytes that act: they do in a single line or name, they do not in
// a terminal's whole output.
enum class LineEnds { kAct, kPass };

// Where text first holds a byte that could act on a terminal: a control byte, a C1 control as
// UTF-8, or bytes that are not valid UTF-8. npos when there is none.
inline std::size_t FirstActingByte(std::string_view text, LineEnds lineEnds = LineEnds::kAct) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (lineEnds == LineEnds::kPass && (byte == '\r' || byte == '\n')) {
      ++at;
      continue;
    }
    if (byte < 0x20 || byte == 0x7f) return at;
    if (byte < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = byte >= 0xf5 ? 0 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return at;
    if (byte == 0xc2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f) return at;  // C1
    for (std::size_t next = 1; next < length; ++next)
      if ((static_cast<unsigned char>(text[at + next]) & 0xc0) != 0x80) return at;
    at += length;
  }
  return std::string_view::npos;
}

// Whether any byte of text could act on a terminal, CR and LF included.
inline bool CouldAct(std::string_view text) { return FirstActingByte(text) != std::string_view::npos; }

}  // namespace platform
