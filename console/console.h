#pragma once
// The text console and keyboard: the screen model with its cursor and colour, the placing of
// written characters, the one-key hold.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/text_screen.h"

namespace vkar {

// The display memory and cursor as the program sees them.
platform::TextScreen& Screen();
// TextAttribute: bits 0-3 foreground, 4-6 background, 7 blinking.
std::uint8_t& TextAttribute();

void MoveCursor(int row, int col);  // kOutOfRange outside 1..25, 1..80
void ClearScreen();
void SetColour(std::optional<int> foreground, std::optional<int> background = std::nullopt);
void WriteText(std::string_view text);  // with the fit test
void EndLine();
void WriteNumber(double value);  // NumberText, written as WriteText writes
std::string CharText(int code);  // kOutOfRange outside 0..255

// Placing characters one at a time, without the fit test (the prompt and the echo of a typed line).
void PutCharacters(std::string_view text);
// The code 29 step: one cell back, from column 1 to column 80 of the row above; stays at 1,1.
void CursorBack();
void ShowCursor(bool visible);

// Keys. A key text is empty, one character, or the two characters 0 and the scan code.
std::string ReadKey();  // never waits
bool KeyWaiting();      // never waits; the key stays held
void DiscardHeldKey();  // forgets the held key (ResetAll)
// Blocks until a key may be waiting or the sound side wakes the foreground (then returns, so that
// the caller passes its check point); sends the frame first.
void WaitForKeyOrWake();

// Sends what changed on the screen to the terminal.
void PresentScreen();

// The program's start state of the console (the initial reset).
void ResetConsole();

}  // namespace vkar
