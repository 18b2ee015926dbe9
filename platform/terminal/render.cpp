#include "platform/terminal/render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/terminal/cp437.h"
#include "platform/terminal/escapes.h"

namespace platform {
namespace {

// PC colour numbers run blue-green-red in their bits, the terminal's red-green-blue.
constexpr int kForegroundSgr[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                    90, 94, 92, 96, 91, 95, 93, 97};
constexpr int kBackgroundSgr[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// The line that says the terminal is too small: black on light grey, a status line.
constexpr std::uint8_t kSizeLineAttr = 0x70;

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

  // The terminal's last row, row, says in attr that it is smaller than the screen, in the
  // longest of the forms that fits, the rest of the row blank; the screen's cells under it are
  // no longer known to be shown.
  void SaySize(int row, std::uint8_t attr) {
    char forms[4][96];
    std::snprintf(forms[0], sizeof forms[0], "V-KAR needs a window of %d x %d; this one is %d x %d", kScreenCols,
                  kScreenRows, size_.cols, size_.rows);
    std::snprintf(forms[1], sizeof forms[1], "V-KAR needs %d x %d; this is %d x %d", kScreenCols, kScreenRows,
                  size_.cols, size_.rows);
    std::snprintf(forms[2], sizeof forms[2], "needs %d x %d, has %d x %d", kScreenCols, kScreenRows, size_.cols,
                  size_.rows);
    std::snprintf(forms[3], sizeof forms[3], "%d x %d needed", kScreenCols, kScreenRows);
    const char* text = forms[3];
    for (const char* form : forms) {
      if (static_cast<int>(std::strlen(form)) <= size_.cols) {
        text = form;
        break;
      }
    }
    const int length = std::min(static_cast<int>(std::strlen(text)), size_.cols);
    StartDrawing();
    MoveTo(row, 1);
    SetColour(attr);
    out_.Append(std::string_view(text, static_cast<std::size_t>(length)));
    for (int col = length; col < size_.cols; ++col) out_.Append(' ');
    if (row <= kScreenRows)
      for (auto& cell : shadow_.cells[row - 1]) cell.known = false;
    shadow_.cursorRow = 0;
    shadow_.cursorCol = 0;
    shadow_.sizeShown = true;
    shadow_.sizeSaid = true;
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
  const bool small = size.rows < kScreenRows || size.cols < kScreenCols;
  // Large enough again: nothing of the line that said it was not is left.
  if (!small && shadow.sizeSaid && !screen.clearPending) writer.Clear(screen.clearAttr);
  shadow.sizeSaid = shadow.sizeSaid && small;
  if (screen.clearPending) writer.Clear(screen.clearAttr);
  if (screen.scrollsPending > 0) writer.Scroll(screen.scrollsPending, screen.scrollAttr);
  // The terminal's own clear or scroll has moved or erased the line that says the size.
  if (screen.clearPending || screen.scrollsPending > 0) shadow.sizeShown = false;
  screen.clearPending = false;
  screen.scrollsPending = 0;

  // The terminal's last row is the size line's while the terminal is small.
  const int rows = std::min(small ? size.rows - 1 : size.rows, kScreenRows);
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
  if (small && !shadow.sizeShown && size.rows >= 1 && size.cols >= 1) writer.SaySize(size.rows, kSizeLineAttr);
  writer.PlaceCursor(screen);
}

}  // namespace platform
