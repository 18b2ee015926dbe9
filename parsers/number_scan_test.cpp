#include "parsers/number_scan.h"
#include "parsers/spread_singles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "errors/error_numbers.h"
#include "errors/expect_raises.h"
#include "parsers/number_text.h"

namespace vkar {
namespace {

struct Case {
  const char* text;
  long double value;
  std::size_t used;
};

void ExpectScans(const Case* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const ScanResult result = NumberScan(cases[i].text, 0);
    EXPECT_EQ(result.value, cases[i].value) << '"' << cases[i].text << '"';
    EXPECT_EQ(result.used, cases[i].used) << '"' << cases[i].text << '"';
  }
}

TEST(NumberScanTest, DecimalNumbersAndWhereTheyEnd) {
  const Case cases[] = {
      {"2400", 2400, 4},
      {"2400abc", 2400, 4},
      {"  2400", 2400, 6},  // the blanks count as read
      {"-2400", -2400, 5},
      {"+5", 5, 2},
      {".5", 0.5L, 2},
      {"5.", 5, 2},
      {"1.2E3", 1200, 5},
      {"1e3", 1000, 3},
      {"1D2", 100, 3},
      {"1d+2", 100, 4},
      {"25E-1", 2.5L, 5},
      {"2 400", 2, 1},  // a blank ends the number
      {"2,400", 2, 1},
      {"1E0000000000000000005", 100000, 21},  // an exponent's leading zeros are harmless
      {"3.5x", 3.5L, 3},
  };
  ExpectScans(cases, std::size(cases));
}

TEST(NumberScanTest, WhatCannotBeReadGivesZero) {
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"-", 0, 1},
      {"+", 0, 1},
      {".", 0, 1},
      {"-.", 0, 2},
      {"E5", 0, 2},   // no mantissa digit
      {"\t5", 0, 0},  // only the blank is skipped
      {"5E", 0, 2},   // an exponent letter with no digit
      {"5E+", 0, 3},
      {"5Ex", 0, 2},
      {"0000000000000002400", 0, 19},  // 19 digits, leading zeros counted
      {"000000000000002400", 2400, 18},
      {"1.234567890123456789", 0, 20},  // 19 digits across the point
      {"0E325", 0, 5},                  // exponent digits above 324
      {"1E-325", 0, 6},
      {"1E00000000000000000325", 0, 22},
      {"1E307", 0, 5},  // 10^307: beyond 10^306
      {"1E-307", 0, 6},
      {"0.01E-305", 0, 9},  // -305 less 2 digits after the point
  };
  ExpectScans(cases, std::size(cases));
}

// Within one step or two of the nearest extended value: the power of ten is rounded once and
// the product once more.
void ExpectNearExtended(std::string_view text, long double expected) {
  const long double value = NumberScan(text, 0).value;
  EXPECT_LE(std::fabs(value - expected), std::fabs(expected) * 0x1p-62L) << text;
}

TEST(NumberScanTest, ScaleUpToThreeHundredAndSixEitherWay) {
  ExpectNearExtended("1E306", 1e306L);
  ExpectNearExtended("1.5E307", 1.5e307L);  // 15 x 10^306
  ExpectNearExtended("1000E304", 1e307L);   // the mantissa's own size does not count
  ExpectNearExtended("999999999999999999E306", 999999999999999999e306L);
  ExpectNearExtended("1E-306", 1e-306L);
  ExpectNearExtended("0.1E-305", 1e-306L);
  ExpectNearExtended("-123456789012345678E-306", -123456789012345678e-306L);
}

// Extended precision: exact where the value fits its 64-bit mantissa, otherwise the nearest
// extended value (a tenth is not a tenth stepped once more).
TEST(NumberScanTest, ValuesAreAtExtendedPrecision) {
  EXPECT_EQ(NumberScan("123456789012345678", 0).value, 123456789012345678.0L);
  EXPECT_EQ(NumberScan("1E27", 0).value, 1e27L);  // 5^27 still fits the mantissa
  EXPECT_EQ(NumberScan("0.1", 0).value, 0.1L);
  EXPECT_EQ(NumberScan(".9", 0).value, 0.9L);
  EXPECT_EQ(NumberScan("0.003", 0).value, 0.003L);
  EXPECT_EQ(NumberScan("5E-2", 0).value, 0.05L);
  EXPECT_EQ(NumberScan("1.1", 0).value, 1.1L);
  EXPECT_EQ(NumberScan("2400.1", 0).value, 2400.1L);
  EXPECT_EQ(NumberScan("-.75", 0).value, -0.75L);
  EXPECT_TRUE(std::signbit(NumberScan("-0", 0).value));
}

TEST(NumberScanTest, OtherBasesAreSixteenBitWholeNumbers) {
  const Case cases[] = {
      {"&H960", 2400, 5},
      {"&h960", 2400, 5},
      {"&HFFFF", -1, 6},
      {"&H8000", -32768, 6},
      {"&H7FFF", 32767, 6},
      {"&Hff", 255, 4},
      {"&H1G", 1, 3},
      {" &H3", 3, 4},
      {"&O17", 15, 4},
      {"&q17", 15, 4},
      {"&17", 15, 3},  // the bare form: octal, the character after & is the first digit
      {"&177777", -1, 7},
      {"&B101", 5, 5},
      {"&B1111111111111111", -1, 18},
      {"&B12", 1, 3},
  };
  ExpectScans(cases, std::size(cases));
}

TEST(NumberScanTest, OtherBasesWithoutADigitOrAboveSixteenBitsGiveZero) {
  const Case cases[] = {
      {"&", 0, 1},
      {"&H", 0, 2},
      {"&H 10", 0, 2},
      {"&HG", 0, 2},
      {"&B2", 0, 2},
      {"&8", 0, 1},
      {"&X1", 0, 1},
      {"&H10000", 0, 7},
      {"&HFFFFFFFFFFFFFFFFFFFF", 0, 22},  // all the digits are read, none kept
      {"&200000", 0, 7},
      {"-&H10", 0, 1},
  };
  ExpectScans(cases, std::size(cases));
}

TEST(NumberScanTest, ReadsFromTheGivenPosition) {
  EXPECT_EQ(NumberScan("ab 12", 2).value, 12);
  EXPECT_EQ(NumberScan("ab 12", 2).used, 3u);
  EXPECT_EQ(NumberScan("12", 2).used, 0u);
  EXPECT_EQ(NumberScan("12", 7).value, 0);
  EXPECT_EQ(NumberScan("12", 7).used, 0u);
}

// The view's end is the text's end, whatever lies behind it.
TEST(NumberScanTest, ReadsNothingPastTheEndOfTheView) {
  const std::string line = "1234";
  EXPECT_EQ(NumberScan(std::string_view(line).substr(0, 2), 0).value, 12);
  EXPECT_EQ(NumberScan(std::string_view(line).substr(0, 2), 0).used, 2u);
}

class StoreSingleTest : public ::testing::Test {
 protected:
  static void ExpectTooLarge(long double value) {
    ExpectRaises(kOverflow, Position::StoreBaudRate, [&] { StoreSingle(value, Position::StoreBaudRate); });
  }
  static constexpr long double kHalfwayToInfinity = 0x1.ffffffp127L;  // between FLT_MAX and 2^128
};

TEST_F(StoreSingleTest, StoresTheNearestSingleValue) {
  EXPECT_EQ(StoreSingle(2400, Position::StoreBaudRate), 2400.0f);
  EXPECT_EQ(StoreSingle(1.1L, Position::StoreBaudRate), 1.1f);
  EXPECT_EQ(StoreSingle(2400.1L, Position::StoreBaudRate), 2400.1f);
  EXPECT_EQ(StoreSingle(-0.75L, Position::StoreBaudRate), -0.75f);
  EXPECT_TRUE(std::signbit(StoreSingle(-0.0L, Position::StoreBaudRate)));
}

TEST_F(StoreSingleTest, TooLargeRaisesOverflowTooSmallBecomesTheNearestValue) {
  ExpectTooLarge(NumberScan("1E39", 0).value);
  ExpectTooLarge(-1e39L);
  {
    SCOPED_TRACE("the tie goes to the even neighbour, infinity");
    ExpectTooLarge(kHalfwayToInfinity);
  }
  ExpectTooLarge(std::numeric_limits<long double>::infinity());
  ExpectTooLarge(std::numeric_limits<long double>::quiet_NaN());
  const long double belowHalfway = std::nextafter(kHalfwayToInfinity, 0.0L);
  EXPECT_EQ(StoreSingle(belowHalfway, Position::StoreBaudRate), std::numeric_limits<float>::max());
  EXPECT_EQ(StoreSingle(-belowHalfway, Position::StoreBaudRate),
            -std::numeric_limits<float>::max());

  EXPECT_NO_THROW(StoreSingle(NumberScan("1E-50", 0).value, Position::StoreBaudRate));
  EXPECT_EQ(StoreSingle(NumberScan("1E-50", 0).value, Position::StoreBaudRate), 0.0f);
  EXPECT_EQ(StoreSingle(1e-40L, Position::StoreBaudRate), 1e-40f);  // a subnormal single
  EXPECT_NO_THROW(StoreSingle(NumberScan("1E307", 0).value, Position::StoreBaudRate))
      << "read as 0 in the first place";
}

// What the system writes into a command file or shows can be read back to the same value.
TEST(NumberScanTest, ReadsBackEverySingleValueFromItsText) {
  for (const float value : SpreadSingles(0x2F0C93u, 104729u)) {
    const std::string text = NumberText(value);
    const ScanResult scanned = NumberScan(text, 0);
    EXPECT_EQ(StoreSingle(scanned.value, Position::StoreBaudRate), value) << text;
    EXPECT_EQ(scanned.used, text.size() - 1) << text << ": all but the trailing blank";
  }
}

}  // namespace
}  // namespace vkar
