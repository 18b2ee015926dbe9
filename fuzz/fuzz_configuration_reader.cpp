// The two reads of vkar.cnf over any bytes: neither reads outside the file, the errors are the
// end of the file's, and the items keep to their rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "errors/error_numbers.h"
#include "parsers/configuration_reader.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vkar::StringByteSource source(bytes);

  const vkar::ItemResult first = vkar::ReadFirstItem(source);
  Check(first.errorNumber == 0 || first.errorNumber == vkar::kInputPastEnd);
  Check(first.text.size() <= 255);
  Check(first.text.find_first_of(" ,\r\n\x1A") == std::string::npos);
  if (first.errorNumber != 0) {
    Check(first.text.empty());
    return 0;
  }

  const vkar::ItemResult second = vkar::ReadSecondItem(source);
  Check(second.errorNumber == 0 || second.errorNumber == vkar::kInputPastEnd);
  Check(second.text.size() <= 255);
  Check(second.text.find('\x1A') == std::string::npos);
  if (second.errorNumber != 0) Check(second.text.empty());
  // Both items are pieces of the file, in order.
  const std::size_t firstAt = bytes.find(first.text);
  Check(firstAt != std::string_view::npos);
  Check(bytes.find(second.text, firstAt + first.text.size()) != std::string_view::npos);
  return 0;
}
