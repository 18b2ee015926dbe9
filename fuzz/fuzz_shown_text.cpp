// The shown form of any bytes: nothing in it acts on a terminal, it reads back to the very
// bytes, and a cut one fits its columns and is the whole one's start, never cut inside an escape
// or a character.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "drivers/shown/shown_text.h"
#include "platform/testing/terminal_bytes.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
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
  Check(!platform::CouldAct(shown));
  std::string back;
  Check(ReadBack(shown, back) && back == bytes);
  const std::string within = line::ShownWithin(bytes, columns);
  Check(!platform::CouldAct(within));
  if (line::ShownColumns(shown) <= columns) {
    Check(within == shown);
  } else {
    Check(line::ShownColumns(within) <= (columns < 3 ? 3 : columns));
    Check(within.size() >= 3 && within.compare(within.size() - 3, 3, "...") == 0);
    Check(shown.compare(0, within.size() - 3, within, 0, within.size() - 3) == 0);
  }
  return 0;
}
