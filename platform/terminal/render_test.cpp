#include "platform/terminal/render.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

std::string Printable(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == 0x1B) text += "\\e";
    else if (c < 0x20) text += "<" + std::to_string(c) + ">";
    else text += static_cast<char>(c);
  }
  return text;
}

std::size_t Count(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The renderer between a screen model and the record of a terminal that has shown every frame.
class RenderTest : public ::testing::Test {
 protected:
  std::string Frame() {
    out_.Clear();
    RenderFrame(screen, shadow, size, out_);
    return std::string(out_.View());
  }
  // A cleared screen in light grey on black, already on the terminal.
  void StartCleared() {
    screen.Clear(0x07);
    Frame();
  }
  void Put(int row, int col, char ch, std::uint8_t attr) {
    screen.at(row, col) = Cell{static_cast<std::uint8_t>(ch), attr, true};
  }
  void PutText(int row, int col, std::string_view text, std::uint8_t attr) {
    for (char c : text) Put(row, col++, c, attr);
  }

  TextScreen screen;
  TerminalShadow shadow;
  TerminalSize size;
  FrameBytes out_;
};

TEST_F(RenderTest, OneCellChangeIsAMoveAColourAndTheCharacter) {
  StartCleared();
  Put(5, 10, 'X', 0x1E);  // yellow on blue
  EXPECT_EQ(Printable(Frame()), Printable("\x1b[5;10H\x1b[93;44mX"));
  Put(5, 12, 'Y', 0x1E);  // same colour, not adjacent: a move, no colour
  EXPECT_EQ(Printable(Frame()), Printable("\x1b[5;12HY"));
  Put(6, 1, 'Z', 0x9E);  // only the blink changes
  EXPECT_EQ(Printable(Frame()), Printable("\x1b[6H\x1b[5mZ"));
}

TEST_F(RenderTest, NothingChangedSendsNothing) {
  StartCleared();
  EXPECT_EQ(Frame(), "");
  Put(3, 3, ' ', 0x07);  // written, but the same as shown
  EXPECT_EQ(Frame(), "");
}

TEST_F(RenderTest, AdjacentCellsNeedNoMoveAndOneColourServesARun) {
  StartCleared();
  PutText(2, 5, "Menu", 0x0F);
  PutText(2, 9, "!!", 0x0C);
  EXPECT_EQ(Printable(Frame()), Printable("\x1b[2;5H\x1b[97mMenu\x1b[91m!!"));
}

TEST_F(RenderTest, ColourChangesNameOnlyWhatChanged) {
  struct Case {
    int from;
    std::uint8_t to;
    const char* bytes;
  } cases[] = {
      {-1, 0x07, "\x1b[0;37;40m"},   {-1, 0x9C, "\x1b[0;91;44;5m"}, {0x07, 0x70, "\x1b[30;47m"},
      {0x07, 0x87, "\x1b[5m"},       {0x87, 0x07, "\x1b[25m"},      {0x1F, 0x9F, "\x1b[5m"},
      {0x4E, 0x1E, "\x1b[44m"},      {0x01, 0x08, "\x1b[90m"},      {0xF0, 0x0F, "\x1b[97;40;25m"},
  };
  for (const Case& c : cases) {
    FrameBytes out;
    AppendColour(c.from, c.to, out);
    EXPECT_EQ(Printable(out.View()), Printable(c.bytes)) << c.from << " -> " << int(c.to);
  }
}

TEST_F(RenderTest, PcColoursMapToTheirAnsiCodes) {
  // PC colour bits are blue 1, green 2, red 4; the terminal's red 1, green 2, blue 4: the
  // outer two bits trade places. The bright eight (8 and up) are the terminal's 90s; a
  // background is one of the first eight.
  for (int c = 0; c < 16; ++c) {
    const int ansi = (c & 1) << 2 | (c & 2) | (c & 4) >> 2;
    EXPECT_EQ(ForegroundSgr(c), (c < 8 ? 30 : 90) + ansi) << c;
    if (c < 8) {
      EXPECT_EQ(BackgroundSgr(c), 40 + ansi) << c;
    }
  }
}

TEST_F(RenderTest, CellsNeverWrittenAreLeftAsTheTerminalShowsThem) {
  // A fresh start: nothing known, nothing cleared; one cell written by the program.
  Put(3, 5, 'A', 0x07);
  const std::string frame = Frame();
  EXPECT_EQ(Printable(frame), Printable("\x1b[?25l\x1b[3;5H\x1b[0;37;40mA"));
  EXPECT_EQ(frame.find("\x1b[2J"), std::string::npos);
}

TEST_F(RenderTest, ClearIsTheTerminalsOwnEraseInTheClearColour) {
  StartCleared();
  PutText(1, 1, "old", 0x07);
  Frame();
  screen.Clear(0x17);  // blue background
  const std::string frame = Frame();
  EXPECT_EQ(Printable(frame), Printable("\x1b[44m\x1b[2J")) << "the erase covers every cell: none is sent";
  EXPECT_FALSE(screen.clearPending);
  EXPECT_EQ(Frame(), "");
}

TEST_F(RenderTest, ScrollIsTheTerminalsOwnScrollOfRowsOneToTwentyFour) {
  StartCleared();
  PutText(2, 1, "second", 0x07);
  PutText(25, 1, "status", 0x07);
  Frame();
  screen.ScrollUp(0x07);
  const std::string frame = Frame();
  // The text moved with the terminal's scroll: nothing is drawn again, row 25 stays.
  EXPECT_EQ(Printable(frame), Printable("\x1b[1;24r\x1b[1S\x1b[r"));
  EXPECT_EQ(screen.scrollsPending, 0);
  EXPECT_EQ(shadow.cells[0][0].ch, 's');
  EXPECT_EQ(shadow.cells[24][0].ch, 's');
  EXPECT_EQ(shadow.cells[23][0].ch, ' ');
}

TEST_F(RenderTest, WhatTheTerminalShowedBeforeMovesWithTheScroll) {
  // Nothing known: the shell's text is on the terminal. After a scroll the cells that came
  // from unknown rows are still unknown, and the new bottom row is blank in the scroll colour.
  Put(24, 1, 'x', 0x07);
  Frame();
  screen.ScrollUp(0x07);
  const std::string frame = Frame();
  EXPECT_NE(frame.find("\x1b[1;24r\x1b[1S\x1b[r"), std::string::npos);
  EXPECT_EQ(Count(frame, "x"), 0u) << "the x moved with the terminal";
  EXPECT_TRUE(shadow.cells[22][0].known);
  EXPECT_FALSE(shadow.cells[21][0].known);
  EXPECT_TRUE(shadow.cells[23][5].known);
}

TEST_F(RenderTest, ManyScrollsAreOneAndMoreThanTheAreaBlankIt) {
  StartCleared();
  for (int i = 0; i < 3; ++i) screen.ScrollUp(0x07);
  EXPECT_EQ(Printable(Frame()), Printable("\x1b[1;24r\x1b[3S\x1b[r"));
  for (int i = 0; i < 40; ++i) screen.ScrollUp(0x07);
  EXPECT_EQ(Printable(Frame()), Printable("\x1b[1;24r\x1b[24S\x1b[r"));
}

TEST_F(RenderTest, RowsComingInTakeTheScrollColourAndOthersAreRedrawn) {
  StartCleared();
  PutText(24, 1, "ab", 0x07);
  screen.ScrollUp(0x17);  // the blank row comes in blue
  const std::string frame = Frame();
  EXPECT_EQ(Printable(frame), Printable("\x1b[44m\x1b[1;24r\x1b[1S\x1b[r\x1b[23H\x1b[40mab"));
}

TEST_F(RenderTest, ClearThenScrollInOneFrame) {
  StartCleared();
  screen.Clear(0x07);
  PutText(24, 1, "z", 0x07);
  screen.ScrollUp(0x07);
  const std::string frame = Frame();
  const auto clear = frame.find("\x1b[2J");
  const auto scroll = frame.find("\x1b[1S");
  ASSERT_NE(clear, std::string::npos);
  ASSERT_NE(scroll, std::string::npos);
  EXPECT_LT(clear, scroll);
  EXPECT_NE(frame.find("\x1b[23Hz"), std::string::npos) << Printable(frame);
}

TEST_F(RenderTest, SmallerTerminalGetsWhatFits) {
  size = TerminalSize{20, 40};
  screen.Clear(0x07);
  PutText(10, 38, "abcdef", 0x07);  // runs past column 40
  PutText(22, 1, "hidden", 0x07);   // below row 20
  screen.cursorVisible = true;
  screen.cursorRow = 22;
  screen.cursorCol = 60;
  const std::string frame = Frame();
  EXPECT_NE(frame.find("\x1b[10;38Habc"), std::string::npos) << Printable(frame);
  EXPECT_EQ(frame.find("abcd"), std::string::npos);
  EXPECT_EQ(frame.find("hidden"), std::string::npos);
  EXPECT_NE(frame.find("\x1b[20;40H\x1b[?25h"), std::string::npos) << "cursor at the nearest cell shown";
  for (int i = 0; i < 1; ++i) screen.ScrollUp(0x07);
  EXPECT_NE(Frame().find("\x1b[1;20r"), std::string::npos) << "the scroll region ends at the last row";
}

TEST_F(RenderTest, OneRowTerminalHasNoScrollRegionAndSaysItsSize) {
  size = TerminalSize{1, 80};
  StartCleared();
  PutText(2, 1, "next", 0x07);
  screen.ScrollUp(0x07);
  const std::string frame = Frame();
  EXPECT_EQ(frame.find("r\x1b["), std::string::npos) << Printable(frame);
  EXPECT_NE(frame.find("V-KAR needs a window of 80 x 25; this one is 80 x 1"), std::string::npos) << Printable(frame);
  EXPECT_EQ(frame.find("next"), std::string::npos) << Printable(frame);
}

// A terminal smaller than 80 x 25 has its last row say so, in as many words as fit, once: the
// rest of the screen is drawn as far as it fits, and the row stays the size line's.
TEST_F(RenderTest, SmallTerminalSaysItsSizeOnItsLastRow) {
  struct Case {
    TerminalSize size;
    std::string line;
  };
  const Case cases[] = {
      {{10, 60}, "V-KAR needs a window of 80 x 25; this one is 60 x 10"},
      {{24, 80}, "V-KAR needs a window of 80 x 25; this one is 80 x 24"},
      {{25, 79}, "V-KAR needs a window of 80 x 25; this one is 79 x 25"},
      {{10, 40}, "V-KAR needs 80 x 25; this is 40 x 10"},
      {{10, 30}, "needs 80 x 25, has 30 x 10"},
      {{5, 20}, "80 x 25 needed"},
      {{5, 10}, "80 x 25 ne"},
  };
  for (const Case& c : cases) {
    screen = TextScreen{};
    shadow = TerminalShadow{};
    size = c.size;
    screen.Clear(0x07);
    PutText(c.size.rows, 1, "under", 0x07);
    const std::string frame = Frame();
    const std::string padding(static_cast<std::size_t>(c.size.cols) - c.line.size(), ' ');
    const std::string said = "\x1b[" + std::to_string(c.size.rows) + "H\x1b[30;47m" + c.line + padding;
    EXPECT_NE(frame.find(said), std::string::npos) << Printable(frame);
    EXPECT_EQ(frame.find("under"), std::string::npos) << Printable(frame);
    EXPECT_EQ(Count(frame, c.line), 1u);
    EXPECT_EQ(Frame(), "") << "said once";
    PutText(c.size.rows, 1, "later", 0x07);
    EXPECT_EQ(Frame().find("later"), std::string::npos) << "the row stays the size line's";
  }
  size = TerminalSize{25, 80};
  screen = TextScreen{};
  shadow = TerminalShadow{};
  StartCleared();
  EXPECT_EQ(Frame(), "") << "a terminal large enough says nothing";
}

// The screen's own clear or scroll moves the size line away: it is said again.
TEST_F(RenderTest, SizeLineComesBackAfterAClearOrAScroll) {
  size = TerminalSize{10, 40};
  StartCleared();
  screen.Clear(0x17);
  EXPECT_EQ(Count(Frame(), "this is 40 x 10"), 1u);
  screen.ScrollUp(0x17);
  EXPECT_EQ(Count(Frame(), "this is 40 x 10"), 1u);
  EXPECT_EQ(Frame(), "");
}

// Large enough again (the shadow forgotten, as after a resize): the terminal is cleared of the
// size line and the whole screen drawn.
TEST_F(RenderTest, LargeEnoughAgainClearsAndDrawsEverything) {
  size = TerminalSize{10, 30};
  screen.Clear(0x1F);
  PutText(10, 1, "row ten", 0x1F);
  PutText(25, 74, "bottom", 0x1F);
  Frame();
  size = TerminalSize{25, 80};
  shadow.Forget();
  const std::string frame = Frame();
  EXPECT_NE(frame.find("\x1b[2J"), std::string::npos) << Printable(frame);
  EXPECT_NE(frame.find("\x1b[10Hrow"), std::string::npos) << Printable(frame);
  EXPECT_NE(frame.find("bottom"), std::string::npos) << Printable(frame);
  EXPECT_EQ(frame.find("needs"), std::string::npos) << Printable(frame);
  shadow.Forget();
  EXPECT_EQ(Frame().find("\x1b[2J"), std::string::npos) << "cleared only once";
}

TEST_F(RenderTest, LastColumnNeedsAMoveForTheNextRow) {
  StartCleared();
  PutText(1, 79, "ab", 0x07);
  Put(2, 1, 'c', 0x07);
  EXPECT_EQ(Printable(Frame()), Printable("\x1b[1;79Hab\x1b[2Hc"));
  size = TerminalSize{25, 100};  // a wider terminal: column 81 follows column 80
  shadow.Forget();
  Frame();
  Put(1, 80, 'd', 0x07);
  Put(2, 1, 'e', 0x07);
  EXPECT_EQ(Printable(Frame()), Printable("\x1b[1;80Hd\x1b[2He"));
}

TEST_F(RenderTest, CursorShownAtTheModelsCursorAndHiddenWhileDrawing) {
  StartCleared();
  screen.cursorVisible = true;
  screen.cursorRow = 10;
  screen.cursorCol = 5;
  EXPECT_EQ(Printable(Frame()), Printable("\x1b[10;5H\x1b[?25h"));
  EXPECT_EQ(Frame(), "");
  Put(10, 5, 'k', 0x07);
  screen.cursorCol = 6;
  EXPECT_EQ(Printable(Frame()), Printable("\x1b[?25lk\x1b[?25h")) << "the cursor stood there already";
  screen.cursorVisible = false;
  EXPECT_EQ(Printable(Frame()), Printable("\x1b[?25l"));
}

TEST_F(RenderTest, CodePageCharactersGoOutAsUtf8AndCodeZeroAsABlank) {
  StartCleared();
  Put(1, 1, static_cast<char>(218), 0x07);
  Put(1, 2, static_cast<char>(196), 0x07);
  Put(1, 3, '\0', 0x07);
  Put(1, 4, static_cast<char>(191), 0x07);
  EXPECT_EQ(Frame(), "\x1b[1H┌─ ┐");
}

TEST_F(RenderTest, ForgottenShadowRepaintsEveryKnownCellOnly) {
  StartCleared();
  PutText(4, 4, "kept", 0x0A);
  Frame();
  screen.at(7, 7).known = false;  // as if never written
  shadow.Forget();
  const std::string frame = Frame();
  EXPECT_EQ(Count(frame, "kept"), 1u);
  // 80 x 25 cells less the one unknown: every other cell is sent, with a move per row.
  EXPECT_EQ(Count(frame, " "), 80u * 25u - 4u - 1u);
  EXPECT_EQ(Count(frame, "H"), 25u + 1u) << "a move per row, one past the unknown cell";
}

TEST_F(RenderTest, FullScreenOfMixedColoursFitsTheFrame) {
  screen.Clear(0x07);
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c)
      Put(r, c, static_cast<char>(176 + (r + c) % 3), static_cast<std::uint8_t>((r * 7 + c * 13) & 0xFF));
  shadow.Forget();
  const std::string frame = Frame();
  EXPECT_LT(frame.size(), FrameBytes::kCapacity);
  EXPECT_EQ(Count(frame, "\x1b[2J"), 1u);
  // Redrawn from nothing known, twice over, the same bytes: the frame is a function of its inputs.
  shadow.Forget();
  screen.Clear(0x07);
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c)
      Put(r, c, static_cast<char>(176 + (r + c) % 3), static_cast<std::uint8_t>((r * 7 + c * 13) & 0xFF));
  EXPECT_EQ(Frame(), frame);
}

}  // namespace
}  // namespace platform
