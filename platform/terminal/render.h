#pragma once
// The frame writer: turns what changed in the screen model into the bytes that make an
// xterm-like terminal show it. Pure: it only compares the model with its record of what the
// terminal shows and appends bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/terminal/text_screen.h"

namespace platform {

struct TerminalSize {
  int rows = kScreenRows;
  int cols = kScreenCols;
};

// What the terminal shows in the model's 80 x 25 cells, as far as the program knows.
struct TerminalShadow {
  // known = false: whatever the terminal shows there is not known (never drawn, or forgotten).
  std::array<std::array<Cell, kScreenCols>, kScreenRows> cells{};
  int cursorRow = 0;  // 0: not known
  int cursorCol = 0;
  int attr = -1;         // the colour the terminal writes with; -1: not known
  int cursorShown = -1;  // 1 shown, 0 hidden, -1 not known
  // A terminal smaller than the screen: the line that says so is on its last row now (known),
  // and has been since the screen was last drawn whole (kept when the rest is forgotten, so that
  // a terminal large enough again is cleared of it).
  bool sizeShown = false;
  bool sizeSaid = false;

  // After a child program, a stop or a resize nothing shown can be trusted any more.
  void Forget() {
    const bool said = sizeSaid;
    *this = TerminalShadow{};
    sizeSaid = said;
  }
};

// One frame's bytes, in a buffer of fixed size: a frame is built and sent without allocating.
class FrameBytes {
 public:
  // A full repaint of every cell, each with a cursor move and a colour change, fits with room.
  static constexpr std::size_t kCapacity = 64 * 1024;

  void Clear() { size_ = 0; }
  void Append(std::string_view text);
  void Append(char c) { Append(std::string_view(&c, 1)); }
  void AppendNumber(int value);
  std::string_view View() const { return {bytes_.data(), size_}; }
  std::size_t Size() const { return size_; }

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

// The SGR colour codes of the PC colours (foreground 0 to 15, background 0 to 7).
int ForegroundSgr(int pcColour);
int BackgroundSgr(int pcColour);

// Appends the bytes that bring the terminal from what shadow records to what screen holds: the
// pending clear and scrolls as the terminal's own, then every known cell that differs, then the
// cursor. Only cells inside size are drawn. A terminal smaller than 80 x 25 has its last row
// say so instead ("V-KAR needs a window of 80 x 25; this one is 30 x 10", shorter where that
// does not fit); once it is large enough again it is cleared and drawn whole. Updates shadow to
// match and consumes the screen's pending clear and scroll records.
void RenderFrame(TextScreen& screen, TerminalShadow& shadow, TerminalSize size, FrameBytes& out);

// The colour change from the attribute in force (-1: not known) to attr, appended to out.
void AppendColour(int from, std::uint8_t attr, FrameBytes& out);
// Cursor to row, col (counted from 1).
void AppendCursorMove(int row, int col, FrameBytes& out);

}  // namespace platform
