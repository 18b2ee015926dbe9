#include "platform/terminal/render.h"

#include <algorithm>
#include <cstring>

#include "platform/terminal/cp437.h"
#include "platform/terminal/escapes.h"

namespace platform {
namespace {

// PC colour numbers run blue-green-red in their bits, the terminal's red-green-blue.
constexpr int kForegroundSgr[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                    90, 94, 92, 96, 91, 95, 93, 97};
constexpr int kBackgroundSgr[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// The longest a cell can cost: a move to 25;80, a colour change from nothing known, the widest
// character. The whole screen at that price, the clear, the scroll and the cursor still fit.
constexpr std::size_t kWorstCellBytes = sizeof("\x1b[25;80H") + sizeof("\x1b[0;97;47;5m") + 3;
static_assert(kScreenRows * kScreenCols * kWorstCellBytes + 256 <= FrameBytes::kCapacity);

class FrameWriter {
 public:
  FrameWriter(TerminalShadow& shadow, TerminalSize size, FrameBytes& out)
      : shadow_(shadow), size_(size), out_(out) {}

  // Before the first byte that changes what is shown, the cursor goes out of sight, so that it
  // is never seen jumping over the screen while the frame is drawn.
  void StartDrawing() {
    if (shadow_.cursorShown != 0) {
      out_.Append(kHideCursor);
      shadow_.cursorShown = 0;
    }
  }

  void SetColour(std::uint8_t attr) {
    if (shadow_.attr == attr) return;
    AppendColour(shadow_.attr, attr, out_);
    shadow_.attr = attr;
  }

  void MoveTo(int row, int col) {
    if (shadow_.cursorRow == row && shadow_.cursorCol == col) return;
    AppendCursorMove(row, col, out_);
    shadow_.cursorRow = row;
    shadow_.cursorCol = col;
  }

  // The terminal's own erase of the whole display, in the clear colour: on a larger terminal
  // nothing of what was there before is left beside or below the 80 x 25 cells either.
  void Clear(std::uint8_t attr) {
    StartDrawing();
    SetColour(attr);
    out_.Append(kClearScreen);
    for (auto& row : shadow_.cells)
      for (auto& cell : row) cell = Cell{' ', attr, true};
  }

  // Rows 1 to 24 move up by count as the terminal's own scroll, so that what it showed there
  // before the program started moves with the program's text; row 25 stays.
  void Scroll(int count, std::uint8_t attr) {
    const int bottom = std::min(kScrollRows, size_.rows);
    if (bottom < 2) {
      // No room for a scroll region: nothing shown can be kept, every cell is drawn anew.
      for (int r = 0; r < bottom; ++r)
        for (auto& cell : shadow_.cells[r]) cell.known = false;
      return;
    }
    count = std::min(count, bottom);
    StartDrawing();
    SetColour(attr);  // the rows that come in take the background in force
    out_.Append(kCsi);
    out_.Append("1;");
    out_.AppendNumber(bottom);
    out_.Append('r');
    out_.Append(kCsi);
    out_.AppendNumber(count);
    out_.Append('S');
    out_.Append(kWholeScrollRegion);
    // Setting the region moves the terminal's cursor; where to is not worth relying on.
    shadow_.cursorRow = 0;
    shadow_.cursorCol = 0;
    for (int r = 0; r + count < bottom; ++r) shadow_.cells[r] = shadow_.cells[r + count];
    for (int r = bottom - count; r < bottom; ++r)
      for (auto& cell : shadow_.cells[r]) cell = Cell{' ', attr, true};
  }

  void Put(int row, int col, const Cell& cell) {
    StartDrawing();
    MoveTo(row, col);
    SetColour(cell.attr);
    out_.Append(Cp437Utf8(cell.ch));
    shadow_.cells[row - 1][col - 1] = cell;
    // In the terminal's last column the cursor stays put (autowrap is off) or waits to wrap;
    // either way the next cell needs a move.
    if (col >= size_.cols) {
      shadow_.cursorRow = 0;
      shadow_.cursorCol = 0;
    } else {
      shadow_.cursorCol = col + 1;
    }
  }

  void PlaceCursor(const TextScreen& screen) {
    if (!screen.cursorVisible) {
      if (shadow_.cursorShown != 0) {
        out_.Append(kHideCursor);
        shadow_.cursorShown = 0;
      }
      return;
    }
    // On a smaller terminal the cursor stands at the nearest cell that is shown.
    MoveTo(std::clamp(screen.cursorRow, 1, size_.rows), std::clamp(screen.cursorCol, 1, size_.cols));
    if (shadow_.cursorShown != 1) {
      out_.Append(kShowCursor);
      shadow_.cursorShown = 1;
    }
  }

 private:
  TerminalShadow& shadow_;
  TerminalSize size_;
  FrameBytes& out_;
};

}  // namespace

void FrameBytes::Append(std::string_view text) {
  const std::size_t n = std::min(text.size(), kCapacity - size_);
  std::memcpy(bytes_.data() + size_, text.data(), n);
  size_ += n;
}

void FrameBytes::AppendNumber(int value) {
  char digits[12];
  std::size_t n = 0;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) Append('-');
  while (n > 0) Append(digits[--n]);
}

int ForegroundSgr(int pcColour) { return kForegroundSgr[pcColour & 0x0F]; }
int BackgroundSgr(int pcColour) { return kBackgroundSgr[pcColour & 0x07]; }

void AppendColour(int from, std::uint8_t attr, FrameBytes& out) {
  out.Append(kCsi);
  if (from < 0) {
    // Nothing known of the terminal's colours (bold, underline or reverse a shell left behind
    // included): start from the reset.
    out.Append("0;");
    out.AppendNumber(ForegroundSgr(ForegroundOf(attr)));
    out.Append(';');
    out.AppendNumber(BackgroundSgr(BackgroundOf(attr)));
    if (Blinks(attr)) out.Append(";5");
    out.Append('m');
    return;
  }
  bool first = true;
  auto part = [&](int code) {
    if (!first) out.Append(';');
    out.AppendNumber(code);
    first = false;
  };
  if (ForegroundOf(from) != ForegroundOf(attr)) part(ForegroundSgr(ForegroundOf(attr)));
  if (BackgroundOf(from) != BackgroundOf(attr)) part(BackgroundSgr(BackgroundOf(attr)));
  if (Blinks(from) != Blinks(attr)) part(Blinks(attr) ? 5 : 25);
  out.Append('m');
}

void AppendCursorMove(int row, int col, FrameBytes& out) {
  out.Append(kCsi);
  out.AppendNumber(row);
  if (col != 1) {
    out.Append(';');
    out.AppendNumber(col);
  }
  out.Append('H');
}

void RenderFrame(TextScreen& screen, TerminalShadow& shadow, TerminalSize size, FrameBytes& out) {
  FrameWriter writer(shadow, size, out);
  if (screen.clearPending) writer.Clear(screen.clearAttr);
  if (screen.scrollsPending > 0) writer.Scroll(screen.scrollsPending, screen.scrollAttr);
  screen.clearPending = false;
  screen.scrollsPending = 0;

  const int rows = std::min(size.rows, kScreenRows);
  const int cols = std::min(size.cols, kScreenCols);
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= cols; ++col) {
      const Cell& cell = screen.at(row, col);
      // A cell the program never wrote shows what the terminal had there: left alone.
      if (!cell.known) continue;
      const Cell& shown = shadow.cells[row - 1][col - 1];
      if (shown.known && shown.ch == cell.ch && shown.attr == cell.attr) continue;
      writer.Put(row, col, cell);
    }
  }
  writer.PlaceCursor(screen);
}

}  // namespace platform
