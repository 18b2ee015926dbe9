// Bytes the frame writer sends: a full 80 x 25 screen of mixed colours drawn on a terminal that
// shows nothing known (the first frame, or after a resize, a stop or a child program), the same
// screen after a clear, a screen of menu-like text, and a one-cell change.

#include <cstdio>

#include "platform/terminal/render.h"

namespace {

using platform::Cell;
using platform::FrameBytes;
using platform::RenderFrame;
using platform::TerminalShadow;
using platform::TerminalSize;
using platform::TextScreen;

// Every cell a different colour from its neighbour, box-drawing and plain characters mixed.
void FillMixed(TextScreen& screen) {
  for (int r = 1; r <= platform::kScreenRows; ++r)
    for (int c = 1; c <= platform::kScreenCols; ++c) {
      const auto ch = static_cast<std::uint8_t>((c % 4 == 0) ? 196 : 'A' + (r + c) % 26);
      const auto attr = static_cast<std::uint8_t>(((r * 7 + c * 13) % 16) | (((r + c) % 8) << 4) | ((c % 11 == 0) ? 0x80 : 0));
      screen.at(r, c) = Cell{ch, attr, true};
    }
}

// A screen like the program's own: black background, a few colours, runs of text.
void FillMenu(TextScreen& screen) {
  screen.Clear(0x07);
  for (int r = 1; r <= platform::kScreenRows; ++r)
    for (int c = 1; c <= platform::kScreenCols; ++c) {
      const bool word = (c / 6 + r) % 3 != 0;
      const auto attr = static_cast<std::uint8_t>(c < 20 ? 0x0E : c < 50 ? 0x0A : 0x0B);
      screen.at(r, c) = Cell{static_cast<std::uint8_t>(word ? 'a' + c % 26 : ' '), attr, true};
    }
}

std::size_t Frame(TextScreen& screen, TerminalShadow& shadow, FrameBytes& out) {
  out.Clear();
  RenderFrame(screen, shadow, TerminalSize{}, out);
  return out.Size();
}

// The bytes with the escape shown as \e.
void Show(const FrameBytes& out) {
  std::printf("    ");
  for (char c : out.View()) {
    if (c == 0x1b) std::printf("\\e");
    else std::printf("%c", c);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  static FrameBytes out;
  {
    TextScreen screen;
    TerminalShadow shadow;
    FillMixed(screen);
    const std::size_t full = Frame(screen, shadow, out);
    std::printf("full 80x25 screen, mixed colours, nothing known: %zu bytes (%.1f per cell)\n", full,
                static_cast<double>(full) / (80.0 * 25.0));
    TextScreen cleared;
    TerminalShadow shadow2;
    cleared.Clear(0x07);
    FillMixed(cleared);
    std::printf("full 80x25 screen, mixed colours, after a clear:  %zu bytes\n", Frame(cleared, shadow2, out));
    screen.at(12, 40) = Cell{'#', 0x4E, true};
    std::printf("one-cell change, new character and colour:        %zu bytes\n", Frame(screen, shadow, out));
    Show(out);
    screen.at(3, 7) = Cell{'*', 0x4E, true};
    std::printf("one-cell change, colour already in force:         %zu bytes\n", Frame(screen, shadow, out));
    Show(out);
    screen.at(3, 8) = Cell{'*', 0x4E, true};
    std::printf("one-cell change next to the last one:             %zu bytes\n", Frame(screen, shadow, out));
    Show(out);
    std::printf("nothing changed:                                  %zu bytes\n", Frame(screen, shadow, out));
  }
  {
    TextScreen screen;
    TerminalShadow shadow;
    FillMenu(screen);
    std::printf("full 80x25 screen of menu-like text after a clear: %zu bytes\n", Frame(screen, shadow, out));
    screen.ScrollUp(0x07);
    std::printf("one scroll of rows 1-24 (rows that moved are not resent): %zu bytes\n", Frame(screen, shadow, out));
  }
  return 0;
}
