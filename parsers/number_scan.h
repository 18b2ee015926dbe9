#pragma once
// The one rule by which a number is taken from text: typed number answers and the first item of
// the configuration file.

#include <cstddef>
#include <string_view>

#include "errors/positions.h"

namespace vkar {

struct ScanResult {
  long double value;  // extended precision; 0 where no number can be read
  std::size_t used;   // characters from the read position to the end of what was read, the
                      // skipped blanks included
};

// Reads a number at `position` (blanks skipped): &H, &O, &Q, &B or a bare & (octal) for a
// 16-bit whole number, otherwise a decimal number with optional sign, point and E or D exponent.
// Never fails; characters after the number are ignored.
ScanResult NumberScan(std::string_view text, std::size_t position);

// Stores a scanned number as the nearest single-precision value. A number too large for single
// precision (one that would round to infinity) raises kOverflow at `where`; a number too small
// becomes the nearest representable value, possibly 0, without an error.
float StoreSingle(long double value, Position where);

}  // namespace vkar
