#pragma once
// The one rule by which a number becomes text, on the screen and in the command files.

#include <string>

namespace vkar {

// The text of a number: a sign character ("-" or a blank), the digits, and one blank. Whole
// values below 10^16 show every digit; any other value shows 16 significant digits, in plain
// form from .1 up to below 10^16 and in exponent form ("E+020", "E-002") otherwise, without
// trailing zeros. Zero of either sign is " 0 ". The value is taken exactly as stored, so a
// single-precision value widened to double shows the digits of its binary value.
// A value that is not a finite number has no text: kOverflow is raised.
std::string NumberText(double value);

}  // namespace vkar
