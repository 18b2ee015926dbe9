#include "console/console.h"

#include "errors/error_numbers.h"
#include "errors/errors.h"
#include "parsers/number_text.h"
#include "platform/terminal/key.h"
#include "platform/terminal/terminal.h"

namespace vkar {
namespace {

platform::TextScreen screen;
std::uint8_t textAttribute = 7;
// The one-key hold: one key taken out of the keyboard buffer and not yet delivered.
std::optional<platform::Key> keyHold;

// Pre: the cursor has just passed column 80, or a code 13 was written.
void LineEnd() {
  screen.cursorCol = 1;
  if (screen.cursorRow < platform::kScrollRows) {
    ++screen.cursorRow;
    return;
  }
  // On row 24 and on row 25 alike the scrolling area moves up; row 25 itself never moves, and the
  // cursor ends on row 24.
  screen.ScrollUp(textAttribute);
  screen.cursorRow = platform::kScrollRows;
}

void PutCharacter(char c) {
  const auto code = static_cast<std::uint8_t>(c);
  if (code == 13) {
    LineEnd();
    return;
  }
  if (code == 29) {
    CursorBack();
    return;
  }
  screen.at(screen.cursorRow, screen.cursorCol) = platform::Cell{code, textAttribute, true};
  if (++screen.cursorCol > platform::kScreenCols) LineEnd();
}

// Taking a key: the held key first, then the keyboard buffer (into the hold).
bool TakeKey() {
  if (keyHold) return true;
  platform::Key key;
  if (!platform::CurrentTerminal().TakeKey(key)) return false;
  keyHold = key;
  return true;
}

}  // namespace

platform::TextScreen& Screen() { return screen; }
std::uint8_t& TextAttribute() { return textAttribute; }

void MoveCursor(int row, int col) {
  if (row < 1 || row > platform::kScreenRows || col < 1 || col > platform::kScreenCols)
    RaiseError(kOutOfRange, Position::MoveCursor);
  screen.cursorRow = row;
  screen.cursorCol = col;
}

void ClearScreen() { screen.Clear(textAttribute); }

void SetColour(std::optional<int> foreground, std::optional<int> background) {
  // Both are tested as unsigned 16-bit values, so a negative number is refused like a large one.
  // The foreground is applied before the background is tested.
  if (foreground) {
    const auto value = static_cast<std::uint16_t>(*foreground);
    if (value > 31) RaiseError(kOutOfRange, Position::SetColourForeground);
    std::uint8_t attr = textAttribute & platform::kBackgroundBits;
    attr = static_cast<std::uint8_t>(attr | (value & platform::kForegroundBits));
    if (value >= 16) attr = static_cast<std::uint8_t>(attr | platform::kBlinkBit);
    textAttribute = attr;
  }
  if (background) {
    const auto value = static_cast<std::uint16_t>(*background);
    if (value > 15) RaiseError(kOutOfRange, Position::SetColourBackground);
    // Backgrounds 8 to 15 show as 0 to 7: the bit above the background's is the blinking one.
    const int shifted = (value << platform::kBackgroundShift) & platform::kBackgroundBits;
    textAttribute = static_cast<std::uint8_t>((textAttribute & ~platform::kBackgroundBits) | shifted);
  }
}

void WriteText(std::string_view text) {
  if (text.empty()) return;
  // One fit test for the whole text; a text that ends exactly in column 80 fits.
  if (static_cast<std::size_t>(screen.cursorCol - 1) + text.size() >
      static_cast<std::size_t>(platform::kScreenCols))
    LineEnd();
  PutCharacters(text);
}

void EndLine() { LineEnd(); }

void WriteNumber(double value) { WriteText(NumberText(value)); }

std::string CharText(int code) {
  if (code < 0 || code > 255) RaiseError(kOutOfRange, Position::CharText);
  return std::string(1, static_cast<char>(code));
}

void PutCharacters(std::string_view text) {
  for (char c : text) PutCharacter(c);
}

void CursorBack() {
  if (screen.cursorCol > 1) {
    --screen.cursorCol;
  } else if (screen.cursorRow > 1) {
    --screen.cursorRow;
    screen.cursorCol = platform::kScreenCols;
  }
}

void ShowCursor(bool visible) { screen.cursorVisible = visible; }

std::string ReadKey() {
  if (!TakeKey()) return {};
  const platform::Key key = *keyHold;
  keyHold.reset();
  if (key.code != 0) return std::string(1, static_cast<char>(key.code));
  return std::string{'\0', static_cast<char>(key.scan)};
}

bool KeyWaiting() { return TakeKey(); }

void DiscardHeldKey() { keyHold.reset(); }

void WaitForKeyOrWake() { platform::CurrentTerminal().Wait(true, -1); }

void PresentScreen() { platform::CurrentTerminal().Present(screen); }

void ResetConsole() {
  textAttribute = 7;
  keyHold.reset();
  screen.cursorVisible = false;
}

}  // namespace vkar
