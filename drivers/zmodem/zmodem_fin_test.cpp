#include "drivers/zmodem/zmodem_fin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace line {
namespace {

using namespace std::string_literals;

struct FinCase {
  const char* what;
  std::string bytes;
  bool found;
};

// ZFIN's fields are four zero bytes; its CRC-16 is 0x022d, its CRC-32 0xf652bcdc.
const std::vector<FinCase>& FinCases() {
  static const std::vector<FinCase> cases = {
      {"hex, as lrzsz sends it", "**\x18" "B0800000000022d\r\x8a\x11"s, true},
      {"hex after other headers and bytes",
       "rz\r**\x18" "B0100000023be50\r\x8a\x11xyz**\x18" "B0800000000022d\r\x8a"s, true},
      {"hex with one pad", "*\x18" "B0800000000022d"s, true},
      {"hex with its CRC wrong", "**\x18" "B0800000000022e\r\x8a"s, false},
      {"hex cut short", "**\x18" "B08000000000"s, false},
      {"hex with a byte not hex", "**\x18" "B08000x0000022d"s, false},
      {"hex of another header (ZACK)", "**\x18" "B0300000000eed2\r\x8a"s, false},
      {"binary, 16-bit CRC", "*\x18" "A\x08\x00\x00\x00\x00\x02\x2d"s, true},
      {"binary, a field escaped", "*\x18" "A\x08\x18X\x00\x00\x00\x9c\x49"s, true},
      {"binary with flow control between", "*\x18" "A\x08\x11\x00\x00\x13\x00\x00\x02\x2d"s, true},
      {"binary, 32-bit CRC", "*\x18" "C\x08\x00\x00\x00\x00\xdc\xbc\x52\xf6"s, true},
      {"binary, 32-bit CRC wrong", "*\x18" "C\x08\x00\x00\x00\x00\xdc\xbc\x52\xf7"s, false},
      {"binary with a bad escape", "*\x18" "A\x08\x18\x01\x00\x00\x00\x02\x2d"s, false},
      {"the word alone", "ZFIN 08 **B0800000000022d"s, false},
      {"no ZDLE after the pad", "**B0800000000022d"s, false},
      {"nothing", ""s, false},
  };
  return cases;
}

TEST(ZfinFinder, FindsAWholeZfinHeaderWithItsCrcRight) {
  for (const FinCase& c : FinCases()) {
    SCOPED_TRACE(c.what);
    ZfinFinder finder;
    finder.Take(c.bytes);
    EXPECT_EQ(finder.Found(), c.found);
  }
}

TEST(ZfinFinder, FindsItInPiecesCutAnywhere) {
  for (const FinCase& c : FinCases()) {
    for (std::size_t at = 0; at <= c.bytes.size(); ++at) {
      SCOPED_TRACE(std::string(c.what) + ", cut at " + std::to_string(at));
      ZfinFinder finder;
      finder.Take(std::string_view(c.bytes).substr(0, at));
      finder.Take(std::string_view(c.bytes).substr(at));
      EXPECT_EQ(finder.Found(), c.found);
    }
  }
}

// A header that goes wrong part-way gives way to one that begins in it, and once found it stays.
TEST(ZfinFinder, AHeaderBeginsAgainWhereTheLastWentWrong) {
  ZfinFinder finder;
  finder.Take("**\x18" "B08*\x18" "B0800000000022d"s);
  EXPECT_TRUE(finder.Found());
  finder.Take("garbage \x18\x18\x18");
  EXPECT_TRUE(finder.Found());
}

}  // namespace
}  // namespace line
