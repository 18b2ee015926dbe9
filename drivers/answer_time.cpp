#include "drivers/answer_time.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "drivers/driver_end.h"
#include "drivers/shown/shown_text.h"
#include "platform/common/ascii.h"

namespace drivers {

std::optional<int> AnswerSecondsOf(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
  int seconds = 0;
  for (char c : text) {
    if (!platform::IsAsciiDigit(c)) return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds > kMostAnswerSeconds) return std::nullopt;
  return seconds;
}

int AnswerSeconds(std::string_view me) {
  const char* value = std::getenv("VKAR_ANSWER_SECONDS");
  if (value == nullptr) return kDefaultAnswerSeconds;
  const std::optional<int> seconds = AnswerSecondsOf(value);
  if (!seconds)
    Fail(me, "VKAR_ANSWER_SECONDS must be a whole number of seconds from 1 to " + std::to_string(kMostAnswerSeconds) +
                 ", not '" + line::ShownText(value) + "'");
  return *seconds;
}

std::string AnswerSecondsRange() {
  // One format, not pieces: the text stays whole in the program's data.
  char text[48];
  std::snprintf(text, sizeof text, "1 to %d, default %d", kMostAnswerSeconds, kDefaultAnswerSeconds);
  return text;
}

}  // namespace drivers
