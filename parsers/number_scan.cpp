#include "parsers/number_scan.h"

#include <cmath>
#include <cstdint>

#include "errors/error_numbers.h"
#include "errors/errors.h"
#include "platform/common/ascii.h"

namespace vkar {
namespace {

constexpr char kBlank = ' ';
constexpr std::uint32_t kWordLimit = 65535;   // &-forms: above it the number is 0
constexpr int kMantissaDigitsLimit = 18;      // more digits than this and the number is 0
constexpr int kExponentDigitsLimit = 324;     // exponent digits above this and the number is 0
constexpr int kScaleLimit = 306;              // |exponent - digits after point| above this: 0

// Pre: text[at] is the '&'. A whole number in base 16, 8 or 2, gathered as an unsigned 16-bit
// value and read as a signed one (&HFFFF is -1). No digit, or a value above 65535, gives 0.
ScanResult ScanBased(std::string_view text, std::size_t start, std::size_t at) {
  ++at;  // the '&'
  int base = 8;
  if (at < text.size()) {
    const char selector = platform::AsciiUpper(text[at]);
    if (selector == 'H') base = 16;
    if (selector == 'O' || selector == 'Q') base = 8;
    if (selector == 'B') base = 2;
    // Any other character selects base 8 and is itself read as the first digit.
    if (selector == 'H' || selector == 'O' || selector == 'Q' || selector == 'B') ++at;
  }

  std::uint32_t gathered = 0;
  bool anyDigit = false;
  bool tooLarge = false;
  for (; at < text.size(); ++at) {
    const int digit = platform::HexDigitValue(text[at]);
    if (digit < 0 || digit >= base) break;
    anyDigit = true;
    if (!tooLarge) {
      gathered = gathered * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
      tooLarge = gathered > kWordLimit;
    }
  }
  const std::size_t used = at - start;
  if (!anyDigit || tooLarge) return {0.0L, used};
  const int word = static_cast<int>(gathered);
  return {static_cast<long double>(word > 32767 ? word - 65536 : word), used};
}

// Pre: text[at] is not a blank and not '&'. Sign, digits, point and digits, exponent.
ScanResult ScanDecimal(std::string_view text, std::size_t start, std::size_t at) {
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }

  // The mantissa as a whole number; 18 digits always fit in 64 bits.
  std::uint64_t mantissa = 0;
  int mantissaDigits = 0;
  int digitsAfterPoint = 0;
  for (; at < text.size() && platform::IsAsciiDigit(text[at]); ++at) {
    if (++mantissaDigits <= kMantissaDigitsLimit)
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && platform::IsAsciiDigit(text[at]); ++at) {
      ++digitsAfterPoint;
      if (++mantissaDigits <= kMantissaDigitsLimit)
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
  }

  // The exponent, its value held no higher than one past the limit.
  int exponent = 0;
  bool exponentUsable = true;
  if (at < text.size()) {
    const char letter = platform::AsciiUpper(text[at]);
    if (letter == 'E' || letter == 'D') {
      ++at;
      bool exponentNegative = false;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        exponentNegative = text[at] == '-';
        ++at;
      }
      int exponentDigits = 0;
      for (; at < text.size() && platform::IsAsciiDigit(text[at]); ++at) {
        ++exponentDigits;
        if (exponent <= kExponentDigitsLimit) exponent = exponent * 10 + (text[at] - '0');
      }
      exponentUsable = exponentDigits > 0 && exponent <= kExponentDigitsLimit;
      if (exponentNegative) exponent = -exponent;
    }
  }

  const std::size_t used = at - start;
  const int scale = exponent - digitsAfterPoint;
  if (mantissaDigits == 0 || mantissaDigits > kMantissaDigitsLimit || !exponentUsable ||
      scale < -kScaleLimit || scale > kScaleLimit)
    return {0.0L, used};

  // A negative scale divides by the power of ten: 10^-k is itself inexact, and multiplying by it
  // would put .1 one step away from the nearest value to a tenth.
  const long double digits = static_cast<long double>(mantissa);
  const long double power = std::pow(10.0L, static_cast<long double>(scale < 0 ? -scale : scale));
  long double value = scale < 0 ? digits / power : digits * power;
  if (negative) value = -value;
  return {value, used};
}

}  // namespace

ScanResult NumberScan(std::string_view text, std::size_t position) {
  if (position > text.size()) position = text.size();
  std::size_t at = position;
  while (at < text.size() && text[at] == kBlank) ++at;
  if (at < text.size() && text[at] == '&') return ScanBased(text, position, at);
  return ScanDecimal(text, position, at);
}

float StoreSingle(long double value, Position where) {
  // Halfway between the largest single-precision value and 2^128: from here on (ties to even)
  // the nearest single-precision value is infinity.
  const long double overflowsAt = std::ldexp(1.0L, 128) - std::ldexp(1.0L, 103);
  if (std::isnan(value) || std::fabs(value) >= overflowsAt) RaiseError(kOverflow, where);
  return static_cast<float>(value);
}

}  // namespace vkar
