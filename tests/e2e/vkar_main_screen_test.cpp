// The main screen of build/vkar, as a user sees it in a terminal.

#include <gtest/gtest.h>

#include "harness/keys.h"
#include "vkar_run.h"

namespace {

TEST(MainScreenEndToEnd, TheBoxAndMenuAreDrawnInTheirColoursAndREndsWithExitZero) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(vkar.WaitForText(13, 25, "V-KAR v2.2 by Orvel Tansimoor"));
  EXPECT_EQ(vkar.Text(7, 21, 37), "┌" + [] { std::string s; for (int i = 0; i < 35; ++i) s += "─"; return s; }() + "┐");
  EXPECT_EQ(vkar.Text(14, 21, 1), "└");
  EXPECT_EQ(vkar.Text(14, 57, 1), "┘");
  for (int row = 8; row <= 13; ++row) {
    EXPECT_EQ(vkar.Text(row, 21, 1), "│") << row;
    EXPECT_EQ(vkar.Text(row, 57, 1), "│") << row;
    EXPECT_EQ(vkar.Cell(row, 21).fg, 10);
  }
  struct Line { int row; const char* text; } lines[] = {{8, "[W]xmodem (SEND & RECEIEVE)"},
      {9, "[U]pload a File (SEND)"}, {10, "[D]ownload a File (RECEIEVE)"}, {11, "[R]eturn to TELIX Comm Program"}};
  for (const Line& line : lines) {
    EXPECT_EQ(vkar.Text(line.row, 25, static_cast<int>(std::string(line.text).size())), line.text);
    EXPECT_EQ(vkar.Cell(line.row, 25).fg, 14);
    EXPECT_EQ(vkar.Cell(line.row, 26).fg, 12) << "the key letter";
    EXPECT_EQ(vkar.Cell(line.row, 27).fg, 14);
    EXPECT_EQ(vkar.Cell(line.row, 27).bg, 0);
  }
  EXPECT_EQ(vkar.Cell(13, 25).fg, 11);
  EXPECT_FALSE(vkar.Cursor().visible);
  vkar.SendKeys("r");
  const e2e::ExitStatus status = vkar.WaitExit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(vkar.Cursor().row, 14) << "the cursor is given back where the program left it";
  EXPECT_EQ(vkar.Cursor().col, 1);
  EXPECT_TRUE(vkar.Cursor().visible);
}

}  // namespace
