// The main screen of build/vkar, as a user sees it in a terminal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/keys.h"
#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::CountBeeps;
using e2e::kBeep;
using e2e::SoundedNote;

TEST(MainScreenEndToEnd, TheBoxAndMenuAreDrawnInTheirColoursAndREndsWithExitZero) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(vkar.WaitForText(13, 25, e2e::kMainTitle));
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
  e2e::ExpectExitZero(vkar);
  EXPECT_EQ(vkar.Cursor().row, 14) << "the cursor is given back where the program left it";
  EXPECT_EQ(vkar.Cursor().col, 1);
  EXPECT_TRUE(vkar.Cursor().visible);
}

// The whole screen as the main screen leaves it: what it draws, and black blanks everywhere else.
struct ExpectedCell {
  std::string ch = " ";
  int fg = -1;  // -1: a blank, whose foreground does not show
};

std::vector<std::vector<ExpectedCell>> MainScreenModel() {
  std::vector<std::vector<ExpectedCell>> model(26, std::vector<ExpectedCell>(81));
  auto put = [&](int row, int col, const std::string& ch, int fg) { model[row][col] = {ch, fg}; };
  for (int col = 22; col <= 56; ++col) {
    put(7, col, "─", 10);
    put(14, col, "─", 10);
  }
  put(7, 21, "┌", 10);
  put(7, 57, "┐", 10);
  put(14, 21, "└", 10);
  put(14, 57, "┘", 10);
  for (int row = 8; row <= 13; ++row) {
    put(row, 21, "│", 10);
    put(row, 57, "│", 10);
  }
  const struct { int row; const char* letter; std::string rest; } lines[] = {
      {8, "W", "]xmodem (SEND & RECEIEVE)"}, {9, "U", "]pload a File (SEND)"},
      {10, "D", "]ownload a File (RECEIEVE)"}, {11, "R", "]eturn to TELIX Comm Program"}};
  for (const auto& line : lines) {
    put(line.row, 25, "[", 14);
    put(line.row, 26, line.letter, 12);
    for (std::size_t i = 0; i < line.rest.size(); ++i)
      put(line.row, 27 + static_cast<int>(i), std::string(1, line.rest[i]), 14);
  }
  const std::string title(e2e::kMainTitle);
  for (std::size_t i = 0; i < title.size(); ++i) {
    put(13, 25 + static_cast<int>(i), std::string(1, title[i]), 11);
  }
  return model;
}

void ExpectWholeMainScreen(const e2e::PtySession& vkar) {
  const auto model = MainScreenModel();
  int wrong = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const e2e::ScreenCell cell = vkar.Cell(row, col);
      const ExpectedCell& want = model[row][col];
      const bool right = cell.ch == want.ch && cell.bg == 0 && !cell.blink && (want.fg < 0 || cell.fg == want.fg);
      if (!right && ++wrong <= 10)
        ADD_FAILURE() << "row " << row << " col " << col << ": '" << cell.ch << "' fg " << cell.fg << " bg "
                      << cell.bg << (cell.blink ? " blinking" : "") << "; wanted '" << want.ch << "' fg " << want.fg;
    }
  }
  EXPECT_EQ(wrong, 0) << "cells differing from the main screen";
  EXPECT_EQ(vkar.Text(12, 22, 35), std::string(35, ' ')) << "row 12 inside the box stays empty";
  EXPECT_FALSE(vkar.Cursor().visible);
}

// A shell's coloured text over every row: the clear must leave nothing of it.
std::string ColouredShellScreen() {
  std::string bytes = "\x1b[1;33;44m";
  for (int row = 1; row <= 25; ++row) bytes += "\x1b[" + std::to_string(row) + ";1H" + std::string(80, 'x');
  return bytes + "\x1b[0m\x1b[25;1H";
}

TEST(MainScreenEndToEnd, EveryCellIsTheMenusOrABlackBlankOnFirstEntryAndAfterQuitFromASubmenu) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::SessionOptions options;
  options.shownBefore = ColouredShellScreen();
  e2e::PtySession& vkar = run.Start(options);
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds{50}));
  {
    SCOPED_TRACE("first entry");
    ExpectWholeMainScreen(vkar);
  }
  // The submenu leaves white in force and its own lines on rows 1 to 6; Quit draws it all anew.
  vkar.SendKeys("u");
  ASSERT_TRUE(vkar.WaitForText(5, 1, "Choice -->", e2e::kSlowTimeout));
  vkar.SendKeys("q\r");
  ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.Text(1, 1, 9) == std::string(9, ' '); }, e2e::kSlowTimeout));
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds{50}));
  {
    SCOPED_TRACE("after Quit");
    ExpectWholeMainScreen(vkar);
  }
}

enum class Lands { Upload, Download, End, Xmodem };

TEST(MainScreenEndToEnd, TheFourMenuKeysActInLowerAndUpperCase) {
  const struct { const char* key; Lands lands; } cases[] = {
      {"U", Lands::Upload}, {"u", Lands::Upload}, {"D", Lands::Download}, {"d", Lands::Download},
      {"R", Lands::End},    {"r", Lands::End},    {"W", Lands::Xmodem},   {"w", Lands::Xmodem}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    e2e::VkarRun run;
    run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
    run.AddRecordingProgram("wxterm");
    e2e::PtySession& vkar = run.Start();
    ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
    vkar.SendKeys(c.key);
    switch (c.lands) {
      case Lands::Upload:
        EXPECT_TRUE(vkar.WaitForText(3, 1, "Q]uit Upload", e2e::kSlowTimeout)) << vkar.RowText(3);
        break;
      case Lands::Download:
        EXPECT_TRUE(vkar.WaitForText(3, 1, "Q]uit Download", e2e::kSlowTimeout)) << vkar.RowText(3);
        break;
      case Lands::End: {
        e2e::ExpectExitZero(vkar);
        EXPECT_EQ(vkar.Text(13, 25, 29), e2e::kMainTitle) << "the screen is left as it was";
        break;
      }
      case Lands::Xmodem:
        EXPECT_TRUE(vkar.WaitForText(1, 1, "TRANSFER COMPLETE", e2e::kSlowTimeout)) << vkar.RowText(1);
        EXPECT_TRUE(run.Exists("wxterm.args")) << "wxterm ran";
        EXPECT_EQ(run.ReadFile("wxterm.args"), "") << "with no arguments";
        break;
    }
    EXPECT_EQ(CountBeeps(run.SoundLog()), 0) << "none of them beeps";
  }
}

// What the program writes after the main screen until its end when R is the only key.
std::string TailAfterMainScreenWhenOnlyRIsPressed() {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::PtySession& vkar = run.Start();
  if (!e2e::WaitForMainScreen(vkar) || !vkar.WaitForQuiet(e2e::Milliseconds{50})) return "no main screen";
  const std::size_t drawn = vkar.OutputSize();
  vkar.SendKeys("r");
  vkar.WaitExit(e2e::kSlowTimeout);
  return vkar.RawOutput().substr(drawn);
}

TEST(MainScreenEndToEnd, EveryOtherKeyBeepsOnceAndChangesNothingOnTheScreen) {
  const std::string plainTail = TailAfterMainScreenWhenOnlyRIsPressed();
  const struct { const char* what; std::string bytes; } cases[] = {
      {"Up", std::string(e2e::keys::Up)},       {"Down", std::string(e2e::keys::Down)},
      {"Left", std::string(e2e::keys::Left)},   {"Right", std::string(e2e::keys::Right)},
      {"F1", std::string(e2e::keys::F1)},       {"F10", std::string(e2e::keys::F10)},
      {"Home", std::string(e2e::keys::Home)},   {"Del", std::string(e2e::keys::Del)},
      {"Enter", "\r"},                          {"Esc", std::string(e2e::keys::Esc)},
      {"space", " "},                           {"digit 0", "0"},
      {"digit 7", "7"},                         {"Ctrl-A", "\x01"},
      {"Ctrl-C", "\x03"},                       {"Ctrl-Z", "\x1a"},
      {"Tab", "\t"},                            {"Backspace", std::string(e2e::keys::Backspace)},
      {"x", "x"},                               {"Alt-U", e2e::keys::Alt('u')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::VkarRun run;
    run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
    e2e::PtySession& vkar = run.Start();
    ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
    ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds{50}));
    const std::size_t drawn = vkar.OutputSize();
    vkar.SendKeys(c.bytes);
    // The beep shows that the key has been read (an Esc alone only after its time-out), so R
    // cannot be taken as part of it.
    ASSERT_TRUE(run.WaitForSound([](const auto& log) { return CountBeeps(log) >= 1; }));
    vkar.SendKeys("r");
    const e2e::ExitStatus status = vkar.WaitExit(e2e::kSlowTimeout);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(e2e::SoundedNotes(run.SoundLog()), std::vector<SoundedNote>{kBeep});
    EXPECT_EQ(vkar.RawOutput().substr(drawn), plainTail) << "nothing is drawn for the key";
  }
}

TEST(MainScreenEndToEnd, FiveQuickKeysQueueFiveBeepsBackToBackAndRWaitsForThem) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("12345r");
  e2e::ExpectExitZero(vkar);
  const std::vector<e2e::SpeakerChange> log = run.SoundLog();
  EXPECT_EQ(e2e::SoundedNotes(log), std::vector<SoundedNote>(5, kBeep));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().divisor, 0) << "the program ends after the last beep has sounded out";
  EXPECT_EQ(log.back().tick - log.front().tick, 1 + 5 * 144);
}

TEST(MainScreenEndToEnd, AUTypedDuringTheOpeningPauseOpensTheUploadSubmenuAfterTheMainScreen) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nYES\r\n");
  e2e::PtySession& vkar = run.Start();
  // The program has taken the terminal over; the pause of 2 seconds is still to come or running.
  ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.OutputSize() > 0; }, e2e::kSlowTimeout));
  if (vkar.Text(13, 25, 29) == e2e::kMainTitle) GTEST_SKIP() << "the machine was too slow to type during the pause";
  vkar.SendKeys("U");
  ASSERT_TRUE(vkar.WaitForText(3, 1, "Q]uit Upload", e2e::kSlowTimeout));
  vkar.SendKeys("q\r");
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("r");
  ASSERT_TRUE(vkar.WaitExit(e2e::kSlowTimeout).exited);
  const std::vector<e2e::SpeakerChange> log = run.SoundLog();
  EXPECT_EQ(e2e::SoundedNotes(log),
            (std::vector<SoundedNote>{{1325, 224}, {1590, 192}, {3848, 160}, {3977, 128}}));
  // The click tones were queued when the key loop took the U, after the pause: 35 ClockTicks
  // or more after the opening tones were queued, on the program's own tick count.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_GE(log[4].tick - log[0].tick, 35 * 32 - 1);
}

}  // namespace
