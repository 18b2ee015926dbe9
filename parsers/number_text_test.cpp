#include "parsers/number_text.h"
#include "parsers/spread_singles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "errors/error_numbers.h"
#include "errors/expect_raises.h"

namespace vkar {
namespace {

struct Case {
  double value;
  const char* text;
};

void ExpectTexts(const Case* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    EXPECT_EQ(NumberText(cases[i].value), cases[i].text) << "value " << cases[i].value;
}

// Single-precision values as the system holds them: the digits are those of the stored value.
TEST(NumberTextTest, SinglePrecisionValuesShowTheirStoredDigits) {
  const Case cases[] = {
      {0.0f, " 0 "},
      {1.0f, " 1 "},
      {-1.0f, "-1 "},
      {2400.0f, " 2400 "},
      {4.5f, " 4.5 "},
      {0.5f, " .5 "},
      {-0.75f, "-.75 "},
      {2.25f, " 2.25 "},
      {2.5f, " 2.5 "},
      {1.1f, " 1.100000023841858 "},
      {0.3f, " .300000011920929 "},
      {0.1f, " .1000000014901161 "},
      {2400.1f, " 2400.10009765625 "},
      {123456.789f, " 123456.7890625 "},
      {0.05f, " 5.000000074505806E-002 "},
      {1e20f, " 1.000000020040877E+020 "},
      {1e-10f, " 1.000000013351432E-010 "},
      {9.5367431640625e-07f, " 9.5367431640625E-007 "},
      {16777216.0f, " 16777216 "},
      {1e15f, " 999999986991104 "},
      {1e16f, " 1.000000027256422E+016 "},
      {std::numeric_limits<float>::max(), " 3.402823466385289E+038 "},
      {std::numeric_limits<float>::denorm_min(), " 1.401298464324817E-045 "},
  };
  ExpectTexts(cases, std::size(cases));
}

// The error numbers and positions of the fatal report are 16-bit integers or small whole numbers.
TEST(NumberTextTest, WholeValuesBelowTenToTheSixteenShowEveryDigit) {
  const Case cases[] = {
      {53, " 53 "},
      {32767, " 32767 "},
      {-32768, "-32768 "},
      {9999999999999998.0, " 9999999999999998 "},  // the largest below 10^16
      {1e16, " 1E+016 "},                          // from 10^16 on: 16 significant digits
      {1152921504606846976.0, " 1.152921504606847E+018 "},
  };
  ExpectTexts(cases, std::size(cases));
}

// A value whose exact expansion stops at a 5 just past the 16th digit goes to the even digit.
TEST(NumberTextTest, RoundsTiesToTheEvenDigit) {
  const Case cases[] = {
      {1.0000152587890625, " 1.000015258789062 "},  // 2 stays
      {1.0000457763671875, " 1.000045776367188 "},  // 7 goes up
      {1.0000762939453125, " 1.000076293945312 "},
      {1.0001068115234375, " 1.000106811523438 "},
      {0.010005950927734375, " 1.000595092773438E-002 "},
      {0.010013580322265625, " 1.001358032226562E-002 "},
      {1000000000000000.5, " 1000000000000000 "},
      {1000000000000001.5, " 1000000000000002 "},
      {1234567890123456.5, " 1234567890123456 "},
      {1234567890123457.5, " 1234567890123458 "},
      {1000000000000000.625, " 1000000000000001 "},  // past the tie: up
  };
  ExpectTexts(cases, std::size(cases));
}

TEST(NumberTextTest, PlainFormFromATenthUpToTenToTheSixteen) {
  const Case cases[] = {
      {0.1, " .1 "},                                    // m = -1: no leading zero
      {0.30000000000000004, " .3 "},                    // 17th digit rounded away
      {1.0 / 3.0, " .3333333333333333 "},
      {-2.0 / 3.0, "-.6666666666666666 "},
      {123.456, " 123.456 "},
      {0.09999999999999999, " 9.999999999999999E-002 "},  // m = -2: exponent form
      {1e-5, " 1E-005 "},                                  // bare point dropped
  };
  ExpectTexts(cases, std::size(cases));
}

TEST(NumberTextTest, ExponentTakesThreeDigitsAtTheEndsOfTheRange) {
  const Case cases[] = {
      {std::numeric_limits<double>::max(), " 1.797693134862316E+308 "},
      {std::numeric_limits<double>::denorm_min(), " 4.940656458412465E-324 "},
      {-1e100, "-1E+100 "},
  };
  ExpectTexts(cases, std::size(cases));
}

TEST(NumberTextTest, NegativeZeroIsZero) {
  EXPECT_EQ(NumberText(-0.0), " 0 ");
  EXPECT_EQ(NumberText(static_cast<double>(-0.0f)), " 0 ");
}

TEST(NumberTextTest, AValueThatIsNotANumberRaisesOverflow) {
  const double refused[] = {std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  for (const double value : refused) {
    SCOPED_TRACE(value);
    ExpectRaises(kOverflow, Position::NumberText, [&] { NumberText(value); });
  }
}

// Across the whole single-precision range (every exponent, mantissas spread over each binade):
// the text has the sign character and the trailing blank, and it names the stored value closely
// enough that reading it back gives that same value.
TEST(NumberTextTest, EverySingleValueReadsBackFromItsText) {
  for (const float value : SpreadSingles(0x1FFFFFu, 7919u)) {
    const std::string text = NumberText(value);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.front(), std::signbit(value) && value != 0 ? '-' : ' ') << text;
    EXPECT_EQ(text.back(), ' ') << text;
    ASSERT_EQ(text.find_first_not_of("0123456789.E+-", 1), text.size() - 1) << text;
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
  }
}

}  // namespace
}  // namespace vkar
