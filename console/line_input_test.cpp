#include "console/line_input.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "platform/testing/fake_terminal.h"
#include "platform/testing/screen_text.h"

namespace vkar {
namespace {

constexpr std::uint8_t kLeft = 75;
constexpr std::uint8_t kRight = 77;
constexpr std::uint8_t kF1 = 59;

class LineInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    Screen() = platform::TextScreen{};
    SetColour(15, 0);
  }
  static std::string Cells(int row, int fromCol, int count) {
    return platform::CellText(Screen(), row, fromCol, count);
  }
  platform::FakeTerminal terminal;
};

TEST_F(LineInputTest, PromptIsFollowedDirectlyByTheTypedTextAndEnterEndsTheLine) {
  MoveCursor(6, 1);
  terminal.Type("2400\r");
  EXPECT_EQ(AskNumber("Enter BAUD you are connected at ->"), 2400);
  EXPECT_EQ(Cells(6, 1, 38), "Enter BAUD you are connected at ->2400");
  EXPECT_EQ(Screen().cursorRow, 7);
  EXPECT_EQ(Screen().cursorCol, 1);
  EXPECT_EQ(Screen().at(6, 35).attr, 0x0F) << "the echo is in the colour in force";
}

TEST_F(LineInputTest, APromptLongerThanTheRowWrapsWithoutTheFitTest) {
  MoveCursor(3, 70);
  terminal.Type("\r");
  AskText("0123456789ABCDEF");
  EXPECT_EQ(Cells(3, 70, 11), "0123456789A");
  EXPECT_EQ(Cells(4, 1, 5), "BCDEF");
}

TEST_F(LineInputTest, TypedKeysAreTakenInOrderAndTheCursorIsHiddenAgainAfterEnter) {
  terminal.Type(" m,z\r");
  terminal.Type("x\r");
  EXPECT_EQ(AskText(""), "m");
  EXPECT_EQ(AskText(""), "x");
  EXPECT_FALSE(Screen().cursorVisible);
}

TEST_F(LineInputTest, TextAndNumberRulesThroughTyping) {
  struct Case { const char* typed; const char* text; } texts[] = {
      {" m", "m"}, {"m ", "m "}, {"a.zip, b.zip", "a.zip"}, {"a.zip b.zip", "a.zip b.zip"},
      {"\"M\"", "M"}, {"\"open", "open"}, {"", ""}};
  for (const Case& c : texts) {
    terminal.Type(std::string(c.typed) + "\r");
    EXPECT_EQ(AskText(""), c.text) << c.typed;
  }
  struct Number { const char* typed; long double value; } numbers[] = {
      {"2400abc", 2400}, {"abc", 0}, {"&H960", 2400}, {" 1e3", 1000}, {"", 0}, {"-2400", -2400}};
  for (const Number& c : numbers) {
    terminal.Type(std::string(c.typed) + "\r");
    EXPECT_EQ(AskNumber(""), c.value) << c.typed;
  }
}

TEST_F(LineInputTest, BackspaceAndLeftEraseAcrossTheRowBoundary) {
  MoveCursor(10, 75);
  terminal.Type("abcdefgh");  // f at column 80, g and h on row 11
  terminal.Type("\b");
  terminal.TypeExtended(kLeft);
  terminal.Type("\b");  // erases f at row 10, column 80
  terminal.Type("Z\r");
  EXPECT_EQ(AskText(""), "abcdeZ");
  EXPECT_EQ(Cells(10, 75, 6), "abcdeZ");
  EXPECT_EQ(Cells(11, 1, 2), "  ");
}

TEST_F(LineInputTest, EscErasesTheWholeLineAndKeepsItOpen) {
  MoveCursor(5, 1);
  terminal.Type("hello");
  terminal.Type("\x1b");
  terminal.Type("ok\r");
  EXPECT_EQ(AskText(""), "ok");
  EXPECT_EQ(Cells(5, 1, 5), "ok   ");
}

TEST_F(LineInputTest, EditingKeysOnAnEmptyLineDoNothing) {
  MoveCursor(5, 1);
  terminal.Type("\b\x1b");
  terminal.TypeExtended(kLeft);
  terminal.Type("a\r");
  EXPECT_EQ(AskText(""), "a");
  EXPECT_EQ(Screen().at(5, 1).ch, 'a');
}

TEST_F(LineInputTest, OtherKeysAddNothing) {
  MoveCursor(5, 1);
  terminal.TypeExtended(kRight);
  terminal.TypeExtended(kF1);
  terminal.Type("\t\x01\x7f");
  terminal.Type(platform::Key{200, 0});
  terminal.Type("a\r");
  EXPECT_EQ(AskText(""), "a");
  EXPECT_EQ(Screen().at(5, 2).ch, ' ');
}

TEST_F(LineInputTest, TheLineHoldsTwoHundredFiftyFiveCharacters) {
  MoveCursor(1, 1);
  terminal.Type(std::string(255, 'a'));
  terminal.Type("b");       // ignored: the line is full
  terminal.Type("\bc\r");   // the 255th goes, a new one fits
  const std::string line = LineEditor();
  EXPECT_EQ(line, std::string(254, 'a') + "c");
}

}  // namespace
}  // namespace vkar
