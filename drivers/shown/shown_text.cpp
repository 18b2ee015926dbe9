#include "drivers/shown/shown_text.h"

#include <locale.h>
#include <wchar.h>

#include <vector>

namespace line {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Characters that act on the text around them as it is shown: they reverse or isolate its
// direction, or break its line.
constexpr Range kReordering[] = {
    {0x061C, 0x061C}, {0x200E, 0x200F}, {0x2028, 0x202E}, {0x2066, 0x2069},
};

template <std::size_t N>
bool In(const Range (&ranges)[N], char32_t c) {
  for (const Range& range : ranges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

// The C library's UTF-8 character table, whatever the user's locale: C.UTF-8, which Debian's
// libc-bin always has, else another UTF-8 locale; null when there is none.
locale_t Utf8Locale() {
  static const locale_t utf8 = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
      if (const locale_t found = newlocale(LC_CTYPE_MASK, name, nullptr)) return found;
    return locale_t{};
  }();
  return utf8;
}

// The columns a terminal gives a printable character: wcwidth's in a UTF-8 locale (0 for a
// combining mark, 2 for a wide one); 1 for one it does not know, or without such a locale.
std::size_t ColumnsOf(char32_t c) {
  const locale_t utf8 = Utf8Locale();
  if (utf8 == locale_t{}) return 1;
  const locale_t was = uselocale(utf8);
  const int width = wcwidth(static_cast<wchar_t>(c));
  uselocale(was);
  return width < 0 ? 1 : static_cast<std::size_t>(width);
}

// One piece of the shown form: a character as it is, or the escapes of the bytes it stands for.
struct Unit {
  std::string text;
  std::size_t columns = 0;
};

void AppendEscaped(std::string& text, unsigned char byte) {
  text += '\\';
  text += static_cast<char>('0' + (byte >> 6));
  text += static_cast<char>('0' + ((byte >> 3) & 7));
  text += static_cast<char>('0' + (byte & 7));
}

Unit Escaped(std::string_view bytes) {
  Unit unit;
  for (const char c : bytes) AppendEscaped(unit.text, static_cast<unsigned char>(c));
  unit.columns = unit.text.size();
  return unit;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the start of bytes (its first byte 0x80 or more) and
// the character it encodes; 0 when it is none: a lone continuation byte, a sequence cut short, an
// overlong form, a surrogate, beyond U+10FFFF.
std::size_t Decoded(std::string_view bytes, char32_t& c) {
  const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, narrowed where the lead needs it
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t at = 1; at < length; ++at) {
    if (!IsContinuation(byte(at))) return 0;
    c = (c << 6) | (byte(at) & 0x3F);
  }
  return length;
}

std::vector<Unit> Units(std::string_view bytes) {
  std::vector<Unit> units;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == '\\') {
      units.push_back({"\\\\", 2});
      ++at;
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) {
      units.push_back(Escaped(bytes.substr(at, 1)));
      ++at;
      continue;
    }
    if (byte < 0x80) {
      units.push_back({std::string(1, static_cast<char>(byte)), 1});
      ++at;
      continue;
    }
    char32_t c = 0;
    const std::size_t length = Decoded(bytes.substr(at), c);
    if (length == 0) {
      units.push_back(Escaped(bytes.substr(at, 1)));
      ++at;
      continue;
    }
    const std::string_view sequence = bytes.substr(at, length);
    at += length;
    if (c <= 0x9F || In(kReordering, c)) {
      units.push_back(Escaped(sequence));
    } else {
      units.push_back({std::string(sequence), ColumnsOf(c)});
    }
  }
  return units;
}

}  // namespace

std::string ShownText(std::string_view bytes) {
  std::string shown;
  for (const Unit& unit : Units(bytes)) shown += unit.text;
  return shown;
}

std::size_t ShownColumns(std::string_view shown) {
  std::size_t columns = 0;
  // A shown form is its own shown form but for its backslashes, each of which takes one column.
  for (const Unit& unit : Units(shown)) columns += unit.text == "\\\\" ? 1 : unit.columns;
  return columns;
}

std::string ShownWithin(std::string_view bytes, std::size_t columns) {
  const std::vector<Unit> units = Units(bytes);
  std::size_t total = 0;
  for (const Unit& unit : units) total += unit.columns;
  std::string shown;
  if (total <= columns) {
    for (const Unit& unit : units) shown += unit.text;
    return shown;
  }
  constexpr std::string_view kCut = "...";
  std::size_t used = 0;
  for (const Unit& unit : units) {
    if (used + unit.columns + kCut.size() > columns) break;
    shown += unit.text;
    used += unit.columns;
  }
  return shown + std::string(kCut);
}

}  // namespace line
