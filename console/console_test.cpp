#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/error_numbers.h"
#include "errors/expect_raises.h"
#include "platform/testing/fake_terminal.h"
#include "platform/testing/screen_text.h"

namespace vkar {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    Screen() = platform::TextScreen{};
    SetColour(7, 0);
  }

  static std::string RowText(int row) {
    return platform::CellText(Screen(), row, 1, platform::kScreenCols);
  }
  static void FillRow(int row, char c) {
    MoveCursor(row, 1);
    for (int col = 1; col <= platform::kScreenCols; ++col)
      Screen().at(row, col) = platform::Cell{static_cast<std::uint8_t>(c), 7, true};
  }
  static std::pair<int, int> Cursor() { return {Screen().cursorRow, Screen().cursorCol}; }

  platform::FakeTerminal terminal;
};

TEST_F(ConsoleTest, MoveCursorAcceptsTheCornersAndRefusesOutsideAsOutOfRange) {
  MoveCursor(25, 80);
  EXPECT_EQ(Cursor(), std::make_pair(25, 80));
  struct Case { int row, col; } cases[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}};
  for (const Case& c : cases) {
    MoveCursor(3, 4);
    SCOPED_TRACE(::testing::Message() << c.row << "," << c.col);
    ExpectRaises(kOutOfRange, Position::MoveCursor, [&] { MoveCursor(c.row, c.col); });
    EXPECT_EQ(Cursor(), std::make_pair(3, 4)) << "the cursor moved on a refused position";
  }
}

TEST_F(ConsoleTest, TextThatFitsEndsInColumnEightyAndTheCursorWraps) {
  MoveCursor(5, 71);
  WriteText("0123456789");
  EXPECT_EQ(RowText(5).substr(70), "0123456789");
  EXPECT_EQ(Cursor(), std::make_pair(6, 1));
}

TEST_F(ConsoleTest, TextThatDoesNotFitStartsOnTheNextRow) {
  FillRow(5, '.');
  MoveCursor(5, 72);
  WriteText("0123456789");
  EXPECT_EQ(RowText(5), std::string(80, '.'));
  EXPECT_EQ(RowText(6).substr(0, 10), "0123456789");
  EXPECT_EQ(Cursor(), std::make_pair(6, 11));
}

TEST_F(ConsoleTest, ALongTextBreaksTheLineFirstThenWraps) {
  FillRow(5, '.');
  MoveCursor(5, 1);
  std::string text(80, 'a');
  text += 'b';
  WriteText(text);
  EXPECT_EQ(RowText(5), std::string(80, '.'));
  EXPECT_EQ(RowText(6), std::string(80, 'a'));
  EXPECT_EQ(RowText(7)[0], 'b');
  EXPECT_EQ(Cursor(), std::make_pair(7, 2));
}

TEST_F(ConsoleTest, EmptyTextDoesNothing) {
  MoveCursor(5, 80);
  WriteText("");
  EXPECT_EQ(Cursor(), std::make_pair(5, 80));
}

TEST_F(ConsoleTest, LineEndOnRowTwentyFourScrollsAndKeepsRowTwentyFive) {
  FillRow(1, '1');
  FillRow(2, '2');
  FillRow(24, 'x');
  FillRow(25, 'z');
  SetColour(std::nullopt, 1);
  MoveCursor(24, 10);
  EndLine();
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
  EXPECT_EQ(RowText(1), std::string(80, '2'));
  EXPECT_EQ(RowText(23), std::string(80, 'x'));
  EXPECT_EQ(RowText(24), std::string(80, ' '));
  EXPECT_EQ(Screen().at(24, 1).attr, 0x17) << "the new row takes the colour in force";
  EXPECT_EQ(RowText(25), std::string(80, 'z'));
  EXPECT_EQ(Screen().scrollsPending, 1);
}

TEST_F(ConsoleTest, LineEndOnRowTwentyFiveScrollsTheAreaAboveAndGoesToRowTwentyFour) {
  FillRow(24, 'x');
  MoveCursor(25, 1);
  WriteText("last");
  EndLine();
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
  EXPECT_EQ(RowText(23), std::string(80, 'x'));
  EXPECT_EQ(RowText(25).substr(0, 4), "last");
}

TEST_F(ConsoleTest, WritingTheLastCellOfRowTwentyFiveScrollsButRowTwentyFiveStays) {
  MoveCursor(25, 79);
  WriteText("ab");
  EXPECT_EQ(RowText(25).substr(78), "ab");
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
}

TEST_F(ConsoleTest, CodeThirteenEndsTheLineAndCodeTwentyNineStepsBack) {
  MoveCursor(3, 5);
  WriteText("a\rb");
  EXPECT_EQ(Screen().at(3, 5).ch, 'a');
  EXPECT_EQ(Screen().at(4, 1).ch, 'b');
  MoveCursor(4, 1);
  WriteText("\x1d");
  EXPECT_EQ(Cursor(), std::make_pair(3, 80));
  MoveCursor(1, 1);
  WriteText("\x1d");
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
}

TEST_F(ConsoleTest, ClearScreenTakesTheColourInForce) {
  SetColour(std::nullopt, 1);
  ClearScreen();
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(Screen().at(row, col).attr, 0x17);
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));

  SetColour(7, 0);
  SetColour(12);
  ClearScreen();
  EXPECT_EQ(Screen().at(13, 40).attr, 0x0C);
  EXPECT_EQ(Screen().at(13, 40).ch, ' ');
}

TEST_F(ConsoleTest, SetColourBlinkAndBackgroundRules) {
  SetColour(28);
  EXPECT_EQ(TextAttribute(), 0x8C) << "28 is light red, blinking";
  SetColour(std::nullopt, 9);
  EXPECT_EQ(TextAttribute(), 0x9C) << "background 9 is blue; blinking is not the background's";
  SetColour(3);
  EXPECT_EQ(TextAttribute(), 0x13) << "a colour below 16 stops the blinking";
}

TEST_F(ConsoleTest, SetColourRefusesOutOfRangeAfterApplyingAValidForeground) {
  constexpr Position kFg = Position::SetColourForeground;
  constexpr Position kBg = Position::SetColourBackground;
  struct Case { std::optional<int> fg, bg; Position refused; std::uint8_t after; } cases[] = {
      {32, std::nullopt, kFg, 0x07}, {-1, std::nullopt, kFg, 0x07}, {std::nullopt, 16, kBg, 0x07},
      {std::nullopt, -1, kBg, 0x07}, {14, 16, kBg, 0x0E},           {14, -3, kBg, 0x0E},
      {40, 1, kFg, 0x07}};
  for (const Case& c : cases) {
    SetColour(7, 0);
    ExpectRaises(kOutOfRange, c.refused, [&] { SetColour(c.fg, c.bg); });
    EXPECT_EQ(TextAttribute(), c.after);
  }
}

TEST_F(ConsoleTest, CharTextGivesOneCharacterOrOutOfRange) {
  EXPECT_EQ(CharText(196), std::string(1, static_cast<char>(196)));
  EXPECT_EQ(CharText(0), std::string(1, '\0'));
  ExpectRaises(kOutOfRange, Position::CharText, [] { CharText(256); });
  ExpectRaises(kOutOfRange, Position::CharText, [] { CharText(-1); });
}

TEST_F(ConsoleTest, WriteNumberCountsTheTrailingBlankInTheFitTest) {
  MoveCursor(2, 75);
  WriteNumber(2400);  // " 2400 " is six characters: 75 + 6 - 1 = 80 fits
  EXPECT_EQ(RowText(2).substr(74), " 2400 ");
  MoveCursor(2, 76);
  WriteNumber(2400);
  EXPECT_EQ(RowText(3).substr(0, 6), " 2400 ");
}

TEST_F(ConsoleTest, ReadKeyNeverWaitsAndGivesExtendedKeysAsZeroAndScanCode) {
  EXPECT_EQ(ReadKey(), "");
  terminal.TypeExtended(72);
  terminal.TypeExtended(59);
  terminal.Type("u");
  EXPECT_EQ(ReadKey(), std::string("\0\x48", 2));
  EXPECT_EQ(ReadKey(), std::string("\0\x3b", 2));
  EXPECT_EQ(ReadKey(), "u");
  EXPECT_EQ(ReadKey(), "");
}

TEST_F(ConsoleTest, KeyWaitingHoldsTheKeyUntilReadOrDiscarded) {
  terminal.Type("ab");
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKey(), "a") << "the held key comes first and only once";
  EXPECT_TRUE(KeyWaiting());
  DiscardHeldKey();
  EXPECT_EQ(ReadKey(), "") << "the discarded key is gone and no other was typed";
  EXPECT_FALSE(KeyWaiting());
}

}  // namespace
}  // namespace vkar
