#include "platform/common/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Every one of the 256 byte values: only the 26 letters change, each into its partner, and
// nothing else (accented letters of the code page, digits, punctuation) is touched.
TEST(Ascii, OnlyTheLettersAToZFold) {
  const std::string small = "abcdefghijklmnopqrstuvwxyz";
  const std::string capital = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  int folded = 0;
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    const std::size_t inSmall = small.find(c);
    const std::size_t inCapital = capital.find(c);
    EXPECT_EQ(IsAsciiLetter(c), inSmall != std::string::npos || inCapital != std::string::npos) << value;
    if (inSmall != std::string::npos) {
      EXPECT_EQ(AsciiUpper(c), capital[inSmall]) << value;
      EXPECT_EQ(AsciiLower(c), c) << value;
      ++folded;
    } else if (inCapital != std::string::npos) {
      EXPECT_EQ(AsciiLower(c), small[inCapital]) << value;
      EXPECT_EQ(AsciiUpper(c), c) << value;
      ++folded;
    } else {
      EXPECT_EQ(AsciiUpper(c), c) << value;
      EXPECT_EQ(AsciiLower(c), c) << value;
    }
  }
  EXPECT_EQ(folded, 52);
}

// Every one of the 256 byte values: the 22 hex digits have their values, the capitals none where
// only small letters are digits, everything else none.
TEST(Ascii, HexDigitsHaveTheirValues) {
  const std::string small = "0123456789abcdef";
  const std::string capital = "0123456789ABCDEF";
  int digits = 0;
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    const std::size_t inSmall = small.find(c);
    const std::size_t inCapital = capital.find(c);
    const int expected = inSmall != std::string::npos     ? static_cast<int>(inSmall)
                         : inCapital != std::string::npos ? static_cast<int>(inCapital)
                                                          : -1;
    EXPECT_EQ(HexDigitValue(c), expected) << value;
    EXPECT_EQ(SmallHexDigitValue(c), inSmall != std::string::npos ? expected : -1) << value;
    EXPECT_EQ(IsAsciiHexDigit(c), expected >= 0) << value;
    digits += expected >= 0;
  }
  EXPECT_EQ(digits, 22);
}

}  // namespace
}  // namespace platform
