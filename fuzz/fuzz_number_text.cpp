// NumberText over any single-precision or double value: the text has its fixed shape, and it
// reads back (by NumberScan, as a typed answer would) to the value it was made from.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors/error_numbers.h"
#include "errors/errors.h"
#include "parsers/number_scan.h"
#include "parsers/number_text.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

void CheckShape(const std::string& text, double value) {
  Check(text.size() >= 3 && text.size() <= 24);  // sign, 16 digits, point, "E+308", blank
  Check(text.back() == ' ');
  Check(text.front() == (value < 0 ? '-' : ' '));
  Check(text.find_first_not_of("0123456789.E+-", 1) == text.size() - 1);
  Check(text.size() < 4 || text[text.size() - 2] != '.');
}

// Pre: value is finite.
std::string TextOf(double value) {
  const std::string text = vkar::NumberText(value);
  CheckShape(text, value);
  return text;
}

bool RaisesOverflow(double value) {
  try {
    vkar::NumberText(value);
  } catch (const vkar::RaisedError& error) {
    return error.number == vkar::kOverflow;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof(float)) {
    float single;
    std::memcpy(&single, data, sizeof single);
    if (!std::isfinite(single)) {
      Check(RaisesOverflow(single));
    } else {
      const std::string text = TextOf(single);
      // 16 digits name a single-precision value exactly enough to come back to it.
      const float back = vkar::StoreSingle(vkar::NumberScan(text, 0).value,
                                           vkar::Position::StoreBaudRate);
      Check(back == single);
    }
  }
  if (size >= sizeof(double)) {
    double wide;
    std::memcpy(&wide, data, sizeof wide);
    if (!std::isfinite(wide)) {
      Check(RaisesOverflow(wide));
    } else {
      const std::string text = TextOf(wide);
      // Read back at extended precision, which holds every double and the rounded text of the
      // largest (1.797693134862316E+308 is above it).
      const long double back = std::strtold(text.c_str(), nullptr);
      const long double exact = wide;
      if (std::fabs(wide) < 1e16 && wide == std::floor(wide))
        Check(back == exact);  // every digit shown
      else  // rounded to 16 digits: half a unit of the 16th, 5e-16 of the value at most
        Check(std::fabs(back - exact) <= std::fabs(exact) * 5.01e-16L);
    }
  }
  return 0;
}
