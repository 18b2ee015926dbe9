#pragma once
// The stand-in for the PC's text-mode display memory: 25 rows of 80 cells, each a code page 437
// character and a colour byte, plus the hardware cursor. The console writes here; the terminal
// renderer turns it into bytes. Nothing here knows what is drawn.

#include <array>
#include <cstdint>

namespace platform {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;
constexpr int kScrollRows = 24;  // rows 1 to 24 scroll, row 25 never moves

// A cell's colour byte: bits 0-3 the foreground (0 to 15), 4-6 the background (0 to 7), 7
// blinking.
constexpr std::uint8_t kForegroundBits = 0x0F;
constexpr std::uint8_t kBackgroundBits = 0x70;
constexpr int kBackgroundShift = 4;
constexpr std::uint8_t kBlinkBit = 0x80;

constexpr int ForegroundOf(int attr) { return attr & kForegroundBits; }
constexpr int BackgroundOf(int attr) { return (attr & kBackgroundBits) >> kBackgroundShift; }
constexpr bool Blinks(int attr) { return (attr & kBlinkBit) != 0; }

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  // False until the program writes or clears the cell: a cell never written shows whatever the
  // terminal had there when the program started, and the renderer leaves it alone.
  bool known = false;

  bool operator==(const Cell&) const = default;
};

struct TextScreen {
  std::array<std::array<Cell, kScreenCols>, kScreenRows> cells{};  // [row - 1][col - 1]
  int cursorRow = 1;  // 1 to 25
  int cursorCol = 1;  // 1 to 80
  bool cursorVisible = false;

  // Whole-screen changes since the last frame, so that the renderer can send them as the
  // terminal's own clear and scroll (which also moves what the terminal showed before we started).
  bool clearPending = false;
  std::uint8_t clearAttr = 7;
  int scrollsPending = 0;  // scrolls of rows 1 to 24 after the clear, if any
  std::uint8_t scrollAttr = 7;

  Cell& at(int row, int col) { return cells[row - 1][col - 1]; }
  const Cell& at(int row, int col) const { return cells[row - 1][col - 1]; }

  // Every cell blank in attr, cursor to row 1, column 1.
  void Clear(std::uint8_t attr) {
    for (auto& row : cells)
      for (auto& cell : row) cell = Cell{' ', attr, true};
    cursorRow = 1;
    cursorCol = 1;
    clearPending = true;
    clearAttr = attr;
    scrollsPending = 0;
  }

  // A child program has written to the terminal: no cell shows what the model holds any more,
  // and each is left to the terminal until the program writes it again.
  void LeaveToTerminal() {
    for (auto& row : cells)
      for (auto& cell : row) cell.known = false;
  }

  // Rows 2 to 24 move up to rows 1 to 23; row 24 becomes blanks in attr; row 25 stays.
  void ScrollUp(std::uint8_t attr) {
    for (int r = 0; r < kScrollRows - 1; ++r) cells[r] = cells[r + 1];
    for (auto& cell : cells[kScrollRows - 1]) cell = Cell{' ', attr, true};
    ++scrollsPending;
    scrollAttr = attr;
  }
};

}  // namespace platform
