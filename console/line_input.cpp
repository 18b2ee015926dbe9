#include "console/line_input.h"

#include "console/console.h"
#include "parsers/number_scan.h"
#include "parsers/text_rule.h"

namespace vkar {
namespace {

constexpr std::size_t kLineRoom = 255;
constexpr char kBackspace = 8;
constexpr char kEnter = 13;
constexpr char kEsc = 27;
constexpr char kLeftArrowScan = 75;

// Keys typed before the question was written are taken first; otherwise wait for one.
std::string NextKey() {
  for (;;) {
    std::string key = ReadKey();
    if (!key.empty()) return key;
    WaitForKeyOrWake();
  }
}

// Removes the last typed character from the screen: one cell back, a blank there, and the cursor
// stays on that cell. The blank is put into the cell directly, so that erasing the last cell of
// the scrolling area never scrolls the screen.
void EraseLastCharacter() {
  CursorBack();
  platform::TextScreen& screen = Screen();
  screen.at(screen.cursorRow, screen.cursorCol) = platform::Cell{' ', TextAttribute(), true};
}

}  // namespace

std::string LineEditor() {
  platform::TextScreen& screen = Screen();
  const bool cursorWasVisible = screen.cursorVisible;
  ShowCursor(true);
  std::string line;
  line.reserve(kLineRoom);
  for (;;) {
    const std::string key = NextKey();
    if (key.size() == 2) {
      if (key[1] == kLeftArrowScan && !line.empty()) {
        line.pop_back();
        EraseLastCharacter();
      }
      continue;  // every other extended key is ignored
    }
    const char c = key[0];
    const auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code <= 126) {
      if (line.size() < kLineRoom) {
        line.push_back(c);
        PutCharacters(key);
      }
    } else if (c == kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        EraseLastCharacter();
      }
    } else if (c == kEsc) {
      while (!line.empty()) {
        line.pop_back();
        EraseLastCharacter();
      }
    } else if (c == kEnter) {
      break;
    }
  }
  ShowCursor(cursorWasVisible);
  return line;
}

std::string AskText(std::string_view prompt) {
  PutCharacters(prompt);
  const std::string line = LineEditor();
  EndLine();
  return TextRule(line);
}

long double AskNumber(std::string_view prompt) {
  PutCharacters(prompt);
  const std::string line = LineEditor();
  EndLine();
  return NumberScan(line, 0).value;
}

}  // namespace vkar
