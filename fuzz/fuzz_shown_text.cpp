// The shown form of any bytes: nothing in it acts on a terminal, it reads back to the very
// bytes, and a cut one fits its columns and is the whole one's start, never cut inside an escape
// or a character.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "drivers/line/shown_text.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// Valid UTF-8 with no control byte and no C1 control, read here on its own terms.
bool IsSafe(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7f) return false;
    if (byte < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = byte >= 0xf5 ? 0 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return false;
    if (byte == 0xc2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f) return false;
    for (std::size_t next = 1; next < length; ++next)
      if ((static_cast<unsigned char>(text[at + next]) & 0xc0) != 0x80) return false;
    at += length;
  }
  return true;
}

// "\\" a backslash, "\NNN" a byte, anything else itself; empty and false on anything else
// after a backslash.
bool ReadBack(const std::string& shown, std::string& bytes) {
  for (std::size_t at = 0; at < shown.size(); ++at) {
    if (shown[at] != '\\') {
      bytes += shown[at];
      continue;
    }
    if (at + 1 < shown.size() && shown[at + 1] == '\\') {
      bytes += '\\';
      ++at;
      continue;
    }
    if (at + 3 >= shown.size()) return false;
    int value = 0;
    for (std::size_t digit = 1; digit <= 3; ++digit) {
      const char c = shown[at + digit];
      if (c < '0' || c > '7') return false;
      value = value * 8 + (c - '0');
    }
    if (value > 255) return false;
    bytes += static_cast<char>(value);
    at += 3;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t columns = input.ConsumeIntegralInRange<std::size_t>(0, 100);
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  const std::string shown = line::ShownText(bytes);
  Check(IsSafe(shown));
  std::string back;
  Check(ReadBack(shown, back) && back == bytes);
  const std::string within = line::ShownWithin(bytes, columns);
  Check(IsSafe(within));
  if (line::ShownColumns(shown) <= columns) {
    Check(within == shown);
  } else {
    Check(line::ShownColumns(within) <= (columns < 3 ? 3 : columns));
    Check(within.size() >= 3 && within.compare(within.size() - 3, 3, "...") == 0);
    Check(shown.compare(0, within.size() - 3, within, 0, within.size() - 3) == 0);
  }
  return 0;
}
