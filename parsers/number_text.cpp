#include "parsers/number_text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "errors/error_numbers.h"
#include "errors/errors.h"

namespace vkar {
namespace {

constexpr int kSignificantDigits = 16;
constexpr double kWholeLimit = 1e16;  // whole values below it show every digit
constexpr int kPlainLowest = -1;      // .1 and up: plain form
constexpr int kPlainHighest = 15;     // below 10^16: plain form

// Drops the zeros at the end of the digits after the point, and the point when nothing is left
// after it.
void DropTrailingZeros(std::string& text, std::size_t pointAt) {
  while (text.size() > pointAt + 1 && text.back() == '0') text.pop_back();
  if (text.size() == pointAt + 1) text.pop_back();
}

// Every decimal digit of a whole magnitude below 10^16 (exactly representable, so "%.0f" is exact).
void AppendWhole(std::string& text, double magnitude) {
  std::array<char, 32> buffer{};
  const int length = std::snprintf(buffer.data(), buffer.size(), "%.0f", magnitude);
  text.append(buffer.data(), static_cast<std::size_t>(length));
}

// The magnitude rounded to 16 significant digits, to the nearest with ties to the even digit.
// printf rounds the exact binary value that way; its "d.ddddddddddddddde+XX" gives the digits and
// the exponent m of the rounded value (a carry such as 9.99...96 -> 1.000e+01 already moved m).
void AppendRounded(std::string& text, double magnitude) {
  std::array<char, 40> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.*e", kSignificantDigits - 1, magnitude);
  std::array<char, kSignificantDigits> digits{};
  digits[0] = buffer[0];
  for (std::size_t i = 1; i < digits.size(); ++i) digits[i] = buffer[i + 1];  // past the point
  const int m = std::atoi(buffer.data() + kSignificantDigits + 2);  // past "d.", 15 digits, 'e'

  if (m >= kPlainLowest && m <= kPlainHighest) {
    // The first m + 1 digits, the point, the other 15 - m; m = -1 starts the text at the point.
    const std::size_t before = static_cast<std::size_t>(m + 1);
    text.append(digits.data(), before);
    const std::size_t pointAt = text.size();
    text.push_back('.');
    text.append(digits.data() + before, kSignificantDigits - before);
    DropTrailingZeros(text, pointAt);
    return;
  }

  text.push_back(digits[0]);
  const std::size_t pointAt = text.size();
  text.push_back('.');
  text.append(digits.data() + 1, kSignificantDigits - 1);
  DropTrailingZeros(text, pointAt);
  text.push_back('E');
  text.push_back(m < 0 ? '-' : '+');
  const int exponent = std::abs(m);  // at most 324 for a double
  text.push_back(static_cast<char>('0' + exponent / 100));
  text.push_back(static_cast<char>('0' + exponent / 10 % 10));
  text.push_back(static_cast<char>('0' + exponent % 10));
}

}  // namespace

std::string NumberText(double value) {
  if (!std::isfinite(value)) RaiseError(kOverflow, Position::NumberText);
  if (value == 0) return " 0 ";  // negative zero too

  std::string text;
  text.reserve(32);
  text.push_back(value < 0 ? '-' : ' ');
  const double magnitude = std::fabs(value);
  if (magnitude < kWholeLimit && magnitude == std::floor(magnitude))
    AppendWhole(text, magnitude);
  else
    AppendRounded(text, magnitude);
  text.push_back(' ');
  return text;
}

}  // namespace vkar
