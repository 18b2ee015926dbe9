// The error trap of build/vkar: the error notice, the notice of the missing vkar.cnf with its
// port question, and the fatal report of an error the trap no longer takes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/keys.h"
#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::CursorAt;
using e2e::ExpectExitZero;
using e2e::kDownloadClicks;
using e2e::Padded;
using e2e::SoundedNote;

constexpr const char* kNoticeFirst = "Uh, oh!  Looks like a stupid error just popped up!!!";
constexpr const char* kNoticeLast = "Please report this error to Orvel Tansimoor!!!!!";
constexpr const char* kMissing[] = {
    "You have to create a VKAR.CNF file tellin' the system what COM port",
    "you are using.  I will  forgive you this time and ask you what your",
    "port is, but please create  the file.   See the docs for more info.",
};
constexpr const char* kPortQuestion = "What is your com port -->";

void ExpectWhite(const e2e::PtySession& vkar, int row, int col, int count) {
  for (int c = col; c < col + count; ++c) {
    EXPECT_EQ(vkar.Cell(row, c).fg, 15) << "row " << row << " col " << c;
    EXPECT_EQ(vkar.Cell(row, c).bg, 0) << "row " << row << " col " << c;
  }
}

// Three rows of a shell, the cursor below them, and a status line on row 25.
std::string ShellScreen() {
  return "C:\\TELIX> dir\r\n VKAR     EXE\r\nC:\\TELIX> vkar\r\n\x1b[25;1HTELIX status line\x1b[4;1H";
}

// Rows 1 to lastRow full of a shell's lines, a status line on row 25 unless the shell reaches it.
std::string FullShellScreen(int lastRow) {
  std::string bytes;
  for (int row = 1; row <= lastRow; ++row) bytes += "\x1b[" + std::to_string(row) + ";1Hshell line " + std::to_string(row);
  return lastRow < 25 ? bytes + "\x1b[25;1HTELIX status line" : bytes;
}

// From the main screen: Download, then Zmodem and Enter at its question.
void ChooseZmodemDownload(e2e::PtySession& vkar) {
  ASSERT_TRUE(e2e::OpenSubmenu(vkar, "d"));
  vkar.SendKeys("z\r");
}

struct NoticePlace {
  const char* what;
  std::string shown;
  int cursorRow, cursorCol;  // where the program finds the cursor
  int firstRow, firstCol;    // where the notice's first line lands
  int numberRow, lastRow, endRow;
  const char* row1;          // what row 1 shows then
  std::vector<int> blankRows;
  const char* row25;
};

TEST(ErrorTrapEndToEnd, TheErrorNoticeIsWrittenInWhiteFromTheCursorOverWhatTheScreenShowed) {
  const NoticePlace places[] = {
      {"below the shell", ShellScreen(), 4, 1, 4, 1, 6, 8, 10, "C:\\TELIX> dir", {5, 7, 9}, "TELIX status line"},
      {"in the middle of a row, where the first line fits", ShellScreen(), 4, 20, 4, 20, 6, 8, 10,
       "C:\\TELIX> dir", {5, 7, 9}, "TELIX status line"},
      {"too far right for the first line", ShellScreen(), 4, 40, 5, 1, 7, 9, 11, "C:\\TELIX> dir", {4, 6, 8, 10},
       "TELIX status line"},
      // Six line ends on row 24 move the shell's lines up by six rows; row 25 stays.
      {"on row 24, where every line end scrolls", FullShellScreen(23), 24, 1, 18, 1, 20, 22, 24, "shell line 7",
       {19, 21, 23, 24}, "TELIX status line"},
      // A line end on row 25 scrolls rows 1 to 24 too and goes on at row 24; the first line stays.
      {"on row 25, which never scrolls", FullShellScreen(24), 25, 1, 25, 1, 20, 22, 24, "shell line 7",
       {19, 21, 23, 24}, kNoticeFirst},
  };
  for (const NoticePlace& p : places) {
    SCOPED_TRACE(p.what);
    e2e::VkarRun run;
    run.WriteFile("vkar.cnf", "");
    e2e::PtySession& vkar = e2e::StartAfterShell(run, p.shown, p.cursorRow, p.cursorCol);
    ASSERT_TRUE(vkar.WaitForText(p.lastRow, 1, kNoticeLast, e2e::kSlowTimeout)) << vkar.RowText(p.lastRow);
    ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds{50}));
    EXPECT_EQ(vkar.Text(p.firstRow, p.firstCol, 53), std::string(kNoticeFirst) + " ");
    ExpectWhite(vkar, p.firstRow, p.firstCol, 52);
    EXPECT_EQ(vkar.RowText(p.numberRow), Padded("The Error's Number is: 62 "));
    ExpectWhite(vkar, p.numberRow, 1, 26);
    EXPECT_EQ(vkar.RowText(p.lastRow), Padded(kNoticeLast));
    ExpectWhite(vkar, p.lastRow, 1, 48);
    EXPECT_EQ(vkar.RowText(1), Padded(p.row1)) << "the screen is not cleared";
    EXPECT_EQ(vkar.RowText(25), Padded(p.row25)) << "row 25 never moves";
    for (int row : p.blankRows) {
      EXPECT_EQ(vkar.RowText(row), std::string(80, ' ')) << "row " << row;
      // A row that scrolled in is filled with blanks in the colour in force; the others are
      // left as the terminal had them.
      if (p.cursorRow >= 24) {
        EXPECT_EQ(vkar.Cell(row, 1).bg, 0) << "row " << row;
      }
    }
    if (p.firstCol > 1) {
      EXPECT_EQ(vkar.Text(p.firstRow, 1, p.firstCol - 1), std::string(p.firstCol - 1, ' '));
    }
    vkar.SendKeys("x");
    ExpectExitZero(vkar);
    EXPECT_EQ(vkar.Cursor().row, p.endRow) << "the cursor is given back below the notice";
    EXPECT_EQ(vkar.Cursor().col, 1);
    EXPECT_EQ(vkar.RowText(p.lastRow), Padded(kNoticeLast)) << "the notice stays on the screen";
  }
}

TEST(ErrorTrapEndToEnd, AnyKeyEndsTheErrorNoticeWithExitZero) {
  const struct { const char* what; std::string bytes; } keys[] = {
      {"a letter", "x"},   {"Enter", "\r"},  {"F1", std::string(e2e::keys::F1)},
      {"Up", std::string(e2e::keys::Up)}, {"Esc", std::string(e2e::keys::Esc)}, {"Ctrl-A", "\x01"},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.what);
    e2e::VkarRun run;
    run.WriteFile("vkar.cnf", "2\r\n");
    e2e::PtySession& vkar = run.Start();
    ASSERT_TRUE(vkar.WaitForText(5, 1, kNoticeLast, e2e::kSlowTimeout));
    ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds{50}));
    vkar.SendKeys(key.bytes);
    ExpectExitZero(vkar);
    EXPECT_TRUE(vkar.Cursor().visible);
  }
}

TEST(ErrorTrapEndToEnd, AKeyTypedAheadEndsTheErrorNoticeAtOnce) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(e2e::OpenSubmenu(vkar, "u"));
  // The speed overflows when it is stored; the x was typed before the notice was written.
  vkar.SendKeys("m\r1E39\rx");
  ExpectExitZero(vkar);
  EXPECT_EQ(vkar.RowText(7), Padded(kNoticeFirst));
  EXPECT_EQ(vkar.RowText(9), Padded("The Error's Number is: 6 "));
  EXPECT_EQ(vkar.RowText(11), Padded(kNoticeLast));
  EXPECT_EQ(vkar.Cursor().row, 13);
}

// The notice of the missing file from row top, column 1, waiting for the port.
void ExpectPortQuestion(e2e::PtySession& vkar, int top) {
  ASSERT_TRUE(vkar.WaitUntil([&] { return CursorAt(vkar, top + 4, 26); }, e2e::kSlowTimeout))
      << vkar.RowText(top) << "\n" << vkar.RowText(top + 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vkar.RowText(top + i), Padded(kMissing[i]));
    ExpectWhite(vkar, top + i, 1, 67);
  }
  EXPECT_EQ(vkar.RowText(top + 4), Padded(kPortQuestion));
  ExpectWhite(vkar, top + 4, 1, 25);
}

// The port typed, echoed in light green right behind the arrow, and Enter.
void TypePort(e2e::PtySession& vkar, int top, const std::string& port) {
  vkar.SendKeys(port);
  ASSERT_TRUE(vkar.WaitUntil([&] { return CursorAt(vkar, top + 4, 26 + static_cast<int>(port.size())); }));
  EXPECT_EQ(vkar.Text(top + 4, 26, static_cast<int>(port.size())), port) << "no blank before the answer";
  for (int col = 26; col < 26 + static_cast<int>(port.size()); ++col) {
    EXPECT_EQ(vkar.Cell(top + 4, col).fg, 10) << "the answer in light green; col " << col;
    EXPECT_EQ(vkar.Cell(top + 4, col).bg, 0);
  }
  vkar.SendKeys("\r");
}

void AnswerMissingNotice(e2e::PtySession& vkar, int top, const std::string& port) {
  ExpectPortQuestion(vkar, top);
  if (testing::Test::HasFatalFailure()) return;
  TypePort(vkar, top, port);
}

TEST(ErrorTrapEndToEnd, AMissingConfigurationFileIsExplainedAndTheTypedPortIsUsedWithoutCheck) {
  const struct { const char* typed; const char* numberText; } cases[] = {
      {"7", " 7 "}, {"COM2", " 0 "}, {"-1", "-1 "}, {"2.5", " 2.5 "}, {"", " 0 "}, {"&H2", " 2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed [") + c.typed + "]");
    e2e::VkarRun run;
    run.AddRecordingProgram("DSZ");
    e2e::SessionOptions options;
    options.shownBefore = ShellScreen();
    e2e::PtySession& vkar = run.Start(options);
    ExpectPortQuestion(vkar, 4);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_EQ(vkar.Text(1, 1, 13), "C:\\TELIX> dir") << "the notice did not clear the screen";
    EXPECT_EQ(vkar.Text(3, 1, 14), "C:\\TELIX> vkar");
    EXPECT_EQ(vkar.Text(25, 1, 17), "TELIX status line");
    TypePort(vkar, 4, c.typed);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
    EXPECT_TRUE(run.SoundLogSoFar().empty()) << "no opening tones after the port question";
    ASSERT_NO_FATAL_FAILURE(ChooseZmodemDownload(vkar));
    ASSERT_TRUE(vkar.WaitForText(1, 1, "TRANSFER COMPLETE", e2e::kSlowTimeout));
    EXPECT_EQ(run.ReadFile("rec.bat"), std::string("DSZ port") + c.numberText + "rz\r\n");
    // The clicks, then the hymn of the completion notice.
    ASSERT_TRUE(run.WaitForSound([](const auto& log) { return e2e::SoundedNotes(log).size() >= 3; }));
    const std::vector<SoundedNote> notes = e2e::SoundedNotes(run.SoundLogSoFar());
    EXPECT_EQ(std::vector<SoundedNote>(notes.begin(), notes.begin() + 2), kDownloadClicks)
        << "the sound option is empty, so the clicks sound";
  }
}

// The question on row 24: an answer past column 80 scrolls rows 1 to 24 up, row 25 stays, and
// Backspace goes back onto the scrolled row.
TEST(ErrorTrapEndToEnd, ALongPortAnswerOnTheBottomRowScrollsAndBackspaceReturnsAcrossTheRows) {
  e2e::VkarRun run;
  run.AddRecordingProgram("DSZ");
  std::string shown;
  for (int row = 1; row <= 19; ++row) shown += "\x1b[" + std::to_string(row) + ";1Hshell line " + std::to_string(row);
  e2e::SessionOptions options;
  options.shownBefore = shown + "\x1b[25;1HTELIX status line\x1b[20;1H";
  e2e::PtySession& vkar = run.Start(options);
  ExpectPortQuestion(vkar, 20);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  const std::string answer = "7" + std::string(59, 'x');  // 55 on row 24, then 5 more
  vkar.SendKeys(answer);
  ASSERT_TRUE(vkar.WaitUntil([&] { return CursorAt(vkar, 24, 6); })) << vkar.RowText(24);
  EXPECT_EQ(vkar.RowText(23), std::string(kPortQuestion) + answer.substr(0, 55));
  EXPECT_EQ(vkar.RowText(24), answer.substr(55) + std::string(75, ' '));
  EXPECT_EQ(vkar.RowText(19), Padded(kMissing[0]));
  EXPECT_EQ(vkar.RowText(22), std::string(80, ' '));
  EXPECT_EQ(vkar.Text(1, 1, 12), "shell line 2");
  EXPECT_EQ(vkar.Text(25, 1, 17), "TELIX status line") << "row 25 never moves";
  for (int col = 1; col <= 5; ++col) EXPECT_EQ(vkar.Cell(24, col).fg, 10) << col;
  vkar.SendKeys(std::string(6, '\x7f'));
  ASSERT_TRUE(vkar.WaitUntil([&] { return CursorAt(vkar, 23, 80); }));
  EXPECT_EQ(vkar.RowText(24), std::string(80, ' '));
  EXPECT_EQ(vkar.Text(23, 79, 2), "x ");
  vkar.SendKeys("\r");
  ASSERT_NO_FATAL_FAILURE(ChooseZmodemDownload(vkar));
  ASSERT_TRUE(vkar.WaitForText(1, 1, "TRANSFER COMPLETE", e2e::kSlowTimeout));
  EXPECT_EQ(run.ReadFile("rec.bat"), "DSZ port 7 rz\r\n");
}

TEST(ErrorTrapEndToEnd, AfterEachTransferTheMissingFileIsExplainedAndThePortAskedAgain) {
  e2e::VkarRun run;
  run.AddRecordingProgram("DSZ");
  e2e::PtySession& vkar = run.Start();
  AnswerMissingNotice(vkar, 1, "7");
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(ChooseZmodemDownload(vkar));
  ASSERT_TRUE(vkar.WaitForText(1, 1, "TRANSFER COMPLETE", e2e::kSlowTimeout));
  vkar.SendKeys(" ");
  // The restart reads vkar.cnf again; the notice follows the completion line.
  AnswerMissingNotice(vkar, 2, "3");
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(ChooseZmodemDownload(vkar));
  ASSERT_TRUE(vkar.WaitForText(1, 1, "TRANSFER COMPLETE", e2e::kSlowTimeout));
  EXPECT_EQ(run.ReadFile("rec.bat"), "DSZ port 3 rz\r\n");
  EXPECT_EQ(run.ReadFile("DSZ.args"), "port\n7\nrz\nport\n3\nrz\n");
}

// "Error", the number, " at pgm-ctr:", the position, each number with its blanks.
void ExpectFatalReport(const e2e::PtySession& vkar, int row, int number) {
  const std::string text = vkar.RowText(row);
  const std::string head = "Error " + std::to_string(number) + "  at pgm-ctr: ";
  ASSERT_EQ(text.substr(0, head.size()), head) << text;
  std::size_t end = head.size();
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  EXPECT_GT(end, head.size()) << "a position follows: " << text;
  EXPECT_EQ(text.substr(end), std::string(80 - end, ' ')) << "one blank after the position: " << text;
  for (int col = 1; col <= static_cast<int>(end) + 1; ++col) {
    EXPECT_EQ(vkar.Cell(row, col).fg, 7) << "light grey; col " << col;
    EXPECT_EQ(vkar.Cell(row, col).bg, 0) << "on black; col " << col;
  }
  EXPECT_EQ(vkar.Cursor().row, row) << "no line end follows";
  EXPECT_EQ(vkar.Cursor().col, static_cast<int>(end) + 2);
}

TEST(ErrorTrapEndToEnd, AfterTheMissingFileACommandProcessorThatIsNotThereEndsWithTheFatalReport) {
  e2e::VkarRun run;
  e2e::SessionOptions options;
  options.setEnv.emplace_back("COMSPEC", run.PathOf("command.com"));
  e2e::PtySession& vkar = run.Start(options);
  AnswerMissingNotice(vkar, 1, "2");
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(ChooseZmodemDownload(vkar));
  ExpectExitZero(vkar);
  ExpectFatalReport(vkar, 7, 53);
  EXPECT_EQ(vkar.RowText(6), std::string(80, ' ')) << "the report starts on the line after the answer";
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(vkar.RowText(row).find("You have to create"), std::string::npos) << "no second explanation";
  EXPECT_EQ(run.ReadFile("rec.bat"), "DSZ port 2 rz\r\n") << "the command file was written first";
}

TEST(ErrorTrapEndToEnd, WithTheFilePresentAMissingCommandProcessorGetsTheExplanationAndThenTheFatalReport) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::SessionOptions options;
  options.setEnv.emplace_back("COMSPEC", run.PathOf("command.com"));
  e2e::PtySession& vkar = run.Start(options);
  ASSERT_NO_FATAL_FAILURE(ChooseZmodemDownload(vkar));
  // The transfer is abandoned for the notice, right below the answer.
  AnswerMissingNotice(vkar, 6, "3");
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(ChooseZmodemDownload(vkar));
  ExpectExitZero(vkar);
  ExpectFatalReport(vkar, 7, 53);
  EXPECT_EQ(run.ReadFile("rec.bat"), "DSZ port 3 rz\r\n");
}

TEST(ErrorTrapEndToEnd, APortTooLargeForSinglePrecisionAtTheQuestionEndsWithTheFatalReport) {
  e2e::VkarRun run;
  e2e::SessionOptions options;
  options.shownBefore = ShellScreen();
  e2e::PtySession& vkar = run.Start(options);
  AnswerMissingNotice(vkar, 4, "1E39");
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ExpectExitZero(vkar);
  // The answer's line end, then the report's own line end.
  EXPECT_EQ(vkar.RowText(9), std::string(80, ' '));
  ExpectFatalReport(vkar, 10, 6);
  EXPECT_EQ(vkar.Text(8, 1, 29), std::string(kPortQuestion) + "1E39");
  EXPECT_EQ(vkar.Text(1, 1, 13), "C:\\TELIX> dir");
  EXPECT_TRUE(run.SoundLog().empty());
}

}  // namespace
