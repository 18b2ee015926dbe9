#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform {
namespace {

TEST(Cp437Test, SpotChecks) {
  struct Case {
    int code;
    const char* utf8;
  } cases[] = {
      {0, " "},      {1, "☺"},  {3, "♥"},  {13, "♪"},  {27, "←"},  {32, " "},  {65, "A"},
      {126, "~"},    {127, "⌂"}, {128, "Ç"}, {130, "é"}, {156, "£"}, {158, "₧"}, {176, "░"},
      {179, "│"},    {191, "┐"}, {192, "└"}, {196, "─"}, {197, "┼"}, {201, "╔"}, {205, "═"},
      {217, "┘"},    {218, "┌"}, {219, "█"}, {224, "α"}, {225, "ß"}, {227, "π"}, {236, "∞"},
      {248, "°"},    {250, "·"}, {254, "■"}, {255, "\xc2\xa0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Utf8(static_cast<std::uint8_t>(c.code)), c.utf8) << c.code;
}

// Decodes one UTF-8 character; -1 when the bytes are not exactly one well-formed character.
long DecodeOne(std::string_view s) {
  if (s.empty()) return -1;
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : 0;
  if (length == 0 || s.size() != length) return -1;
  long value = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : (b0 & 0x0F);
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b >> 6) != 2) return -1;
    value = (value << 6) | (b & 0x3F);
  }
  const long minimum = length == 1 ? 0 : length == 2 ? 0x80 : 0x800;
  return value < minimum ? -1 : value;
}

TEST(Cp437Test, EveryCodeIsOneWellFormedPrintableCharacterAndAllDiffer) {
  std::set<long> seen;
  for (int code = 1; code < 256; ++code) {
    const long character = DecodeOne(Cp437Utf8(static_cast<std::uint8_t>(code)));
    ASSERT_GE(character, 0x20) << "code " << code << " is not one printable character";
    EXPECT_NE(character, 0x7F) << code;
    EXPECT_TRUE(seen.insert(character).second) << "code " << code << " shows like another code";
  }
}

TEST(Cp437Test, EveryCharacterReadsBackAsItsCode) {
  for (int code = 1; code < 256; ++code) {
    const long character = DecodeOne(Cp437Utf8(static_cast<std::uint8_t>(code)));
    std::uint8_t back = 0;
    ASSERT_TRUE(Cp437FromUnicode(static_cast<char32_t>(character), back)) << code;
    EXPECT_EQ(back, code);
  }
}

TEST(Cp437Test, CharactersThePcCannotShowHaveNoCode) {
  std::uint8_t code = 7;
  for (char32_t c : {U'€', U'中', U'\u00C0', U'\U0001F600', U'\u0000'})
    EXPECT_FALSE(Cp437FromUnicode(c, code)) << static_cast<long>(c);
  EXPECT_EQ(code, 7) << "the code is left alone when there is none";
}

}  // namespace
}  // namespace platform
