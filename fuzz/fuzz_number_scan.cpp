// The typed answers' two rules over any line: NumberScan (with the store that follows a number
// question) and the text rule. Neither may read outside the line, and what they give must keep
// to their rules.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "errors/error_numbers.h"
#include "errors/errors.h"
#include "parsers/number_scan.h"
#include "parsers/text_rule.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the read position (past the end too); the rest is the text.
  const std::size_t position = data[0] % 8;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t start = std::min(position, text.size());

  const vkar::ScanResult scanned = vkar::NumberScan(text, position);
  Check(std::isfinite(scanned.value));
  Check(scanned.used <= text.size() - start);

  // The characters after the number are ignored: the text cut after it reads the same.
  const std::size_t end = start + scanned.used;
  const vkar::ScanResult again = vkar::NumberScan(text.substr(0, end), position);
  Check(again.used == scanned.used);
  Check(again.value == scanned.value);

  try {
    const float stored = vkar::StoreSingle(scanned.value, vkar::Position::StoreBaudRate);
    Check(std::isfinite(stored));
  } catch (const vkar::RaisedError& error) {
    Check(error.number == vkar::kOverflow);
  }

  const std::string value = vkar::TextRule(text);
  Check(value.size() <= text.size());
  Check(text.find(value) != std::string_view::npos);
  return 0;
}
