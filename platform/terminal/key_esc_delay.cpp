#include "platform/terminal/key_esc_delay.h"

#include <algorithm>
#include <string_view>

#include "platform/terminal/key_decoder.h"

namespace platform {

bool ReadEscDelay(const char* text, std::int64_t& delayNs, std::string& whatIsWrong) {
  const std::string_view value = text != nullptr ? text : "";
  if (value.empty()) return true;
  std::int64_t ms = 0;
  bool readable = true;
  for (char c : value) {
    if (c < '0' || c > '9') {
      readable = false;
      break;
    }
    // Held just above the limit: any number of digits, never an overflow.
    ms = std::min<std::int64_t>(ms * 10 + (c - '0'), kMaxEscDelayMs + 1);
  }
  if (!readable || ms > kMaxEscDelayMs) {
    whatIsWrong = "ESCDELAY=" + std::string(value) + " is not a number of milliseconds from 0 to " +
                  std::to_string(kMaxEscDelayMs) + " (default " +
                  std::to_string(kDefaultEscDelayNs / 1'000'000) + ")";
    return false;
  }
  delayNs = ms * 1'000'000;
  return true;
}

}  // namespace platform
