// Typed answers in build/vkar, through real typing at the questions of Megalink send: the echo,
// the editing keys, the room of 255 characters, and the text and number rules, whose results
// reach send.bat.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/keys.h"
#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::CursorAt;
using e2e::kBaudPrompt;

constexpr const char* kFilesPrompt = "Enter the files you want to send, seperated by spaces ->";
// The speed is typed on row 6 from column 35; the files on row 7 from column 57.
constexpr int kBaudRow = 6;
constexpr int kBaudCol = 35;
constexpr int kFilesRow = 7;
constexpr int kFilesCol = 57;

bool WaitForCursor(e2e::PtySession& vkar, int row, int col) {
  return vkar.WaitUntil([&] { return CursorAt(vkar, row, col); }, e2e::kSlowTimeout);
}

// Megalink send up to its speed question.
e2e::PtySession& StartAtSpeedQuestion(e2e::VkarRun& run) {
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("MLINK");
  e2e::PtySession& vkar = run.Start();
  EXPECT_TRUE(e2e::OpenSubmenu(vkar, "u"));
  vkar.SendKeys("m\r");
  EXPECT_TRUE(vkar.WaitForText(kBaudRow, 1, kBaudPrompt, e2e::kSlowTimeout));
  EXPECT_TRUE(WaitForCursor(vkar, kBaudRow, kBaudCol));
  return vkar;
}

// Megalink send up to its files question, the speed answered 2400.
e2e::PtySession& StartAtFilesQuestion(e2e::VkarRun& run) {
  e2e::PtySession& vkar = StartAtSpeedQuestion(run);
  vkar.SendKeys("2400\r");
  EXPECT_TRUE(vkar.WaitForText(kFilesRow, 1, kFilesPrompt, e2e::kSlowTimeout));
  EXPECT_TRUE(WaitForCursor(vkar, kFilesRow, kFilesCol));
  return vkar;
}

// Ends the files question with Enter and gives back the send list that reached send.bat.
std::string SendListAfterEnter(e2e::VkarRun& run, e2e::PtySession& vkar) {
  vkar.SendKeys("\r");
  if (!vkar.WaitForText(1, 1, "TRANSFER COMPLETE", e2e::kSlowTimeout)) return "no transfer: " + vkar.RowText(1);
  const std::string line = run.ReadFile("send.bat");
  const std::string head = "MLINK PORT 2 SPEED 2400 SM ";
  if (line.rfind(head, 0) != 0 || line.size() < head.size() + 2 || line.substr(line.size() - 2) != "\r\n")
    return "send.bat is [" + line + "]";
  return line.substr(head.size(), line.size() - head.size() - 2);
}

// 255 characters with no blank, comma or quote, each easy to tell from its neighbours.
std::string FullLine() {
  std::string line;
  for (int i = 0; i < 255; ++i) line += static_cast<char>('a' + i % 26);
  return line;
}

TEST(LineInputEndToEnd, TheEchoIsInTheColourInForceWithTheCursorShownWhereTheNextCharacterGoes) {
  e2e::VkarRun run;
  e2e::PtySession& vkar = StartAtSpeedQuestion(run);
  EXPECT_EQ(vkar.Text(kBaudRow, 1, 35), std::string(kBaudPrompt) + " ") << "no question mark, no blank";
  vkar.SendKeys("24");
  ASSERT_TRUE(WaitForCursor(vkar, kBaudRow, kBaudCol + 2));
  EXPECT_EQ(vkar.Text(kBaudRow, kBaudCol, 2), "24");
  for (int col = 1; col <= kBaudCol + 1; ++col) {
    EXPECT_EQ(vkar.Cell(kBaudRow, col).fg, 15) << "white, as the submenu left it; col " << col;
    EXPECT_EQ(vkar.Cell(kBaudRow, col).bg, 0) << col;
  }
  vkar.SendKeys("00\r");
  ASSERT_TRUE(vkar.WaitForText(kFilesRow, 1, kFilesPrompt, e2e::kSlowTimeout));
  EXPECT_TRUE(WaitForCursor(vkar, kFilesRow, kFilesCol)) << "the line was ended after Enter";
  EXPECT_EQ(SendListAfterEnter(run, vkar), "");
  EXPECT_FALSE(vkar.Cursor().visible) << "hidden again once the answer is taken";
}

TEST(LineInputEndToEnd, TheCursorIsHiddenAgainWhenEnterEndsTheLine) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  EXPECT_FALSE(vkar.Cursor().visible);
  vkar.SendKeys("d");
  ASSERT_TRUE(WaitForCursor(vkar, 5, 11));
  vkar.SendKeys("q");
  ASSERT_TRUE(WaitForCursor(vkar, 5, 12));
  vkar.SendKeys("\r");
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds{50}));
  EXPECT_FALSE(vkar.Cursor().visible);
}

// The typed line runs on past column 80, and each erasing key takes it back across the row.
TEST(LineInputEndToEnd, TypingWrapsAfterColumn80AndEachErasingKeyGoesBackAcrossTheRowBoundary) {
  const struct { const char* what; std::string bytes; } erasers[] = {
      {"Backspace as DEL", "\x7f"}, {"Backspace as BS", "\x08"}, {"Left arrow", std::string(e2e::keys::Left)}};
  const std::string firstRow = "abcdefghijklmnopqrstuvwx";  // columns 57 to 80
  for (const auto& eraser : erasers) {
    SCOPED_TRACE(eraser.what);
    e2e::VkarRun run;
    e2e::PtySession& vkar = StartAtFilesQuestion(run);
    vkar.SendKeys(firstRow);
    ASSERT_TRUE(WaitForCursor(vkar, kFilesRow + 1, 1)) << "the cursor passed column 80";
    EXPECT_EQ(vkar.Text(kFilesRow, kFilesCol, 24), firstRow);
    vkar.SendKeys("Y");
    ASSERT_TRUE(WaitForCursor(vkar, kFilesRow + 1, 2));
    EXPECT_EQ(vkar.Text(kFilesRow + 1, 1, 1), "Y");
    EXPECT_EQ(vkar.Cell(kFilesRow + 1, 1).fg, 15);
    vkar.SendKeys(eraser.bytes);
    ASSERT_TRUE(WaitForCursor(vkar, kFilesRow + 1, 1));
    EXPECT_EQ(vkar.Text(kFilesRow + 1, 1, 1), " ");
    vkar.SendKeys(eraser.bytes);
    ASSERT_TRUE(WaitForCursor(vkar, kFilesRow, 80)) << "back onto the row above";
    EXPECT_EQ(vkar.Text(kFilesRow, 79, 2), "w ");
    EXPECT_EQ(vkar.Text(kFilesRow, 1, 56), kFilesPrompt) << "the prompt is not touched";
    vkar.SendKeys("Z");
    ASSERT_TRUE(WaitForCursor(vkar, kFilesRow + 1, 1));
    EXPECT_EQ(vkar.Text(kFilesRow, 80, 1), "Z");
    EXPECT_EQ(SendListAfterEnter(run, vkar), "abcdefghijklmnopqrstuvwZ");
  }
}

TEST(LineInputEndToEnd, ErasingKeysOnAnEmptyLineDoNothing) {
  e2e::VkarRun run;
  e2e::PtySession& vkar = StartAtFilesQuestion(run);
  // An Esc followed by a digit is two keys, however quickly they come.
  vkar.SendKeys(std::string("\x7f\x08") + std::string(e2e::keys::Left) + "\x1b" + "1");
  ASSERT_TRUE(WaitForCursor(vkar, kFilesRow, kFilesCol + 1));
  EXPECT_EQ(vkar.Text(kFilesRow, 1, 58), std::string(kFilesPrompt) + "1 ");
  EXPECT_EQ(SendListAfterEnter(run, vkar), "1");
}

TEST(LineInputEndToEnd, EscErasesTheWholeTypedLineAcrossRowsAndTheLineStaysOpen) {
  e2e::VkarRun run;
  e2e::PtySession& vkar = StartAtFilesQuestion(run);
  const std::string typed = "hello world and more than one row";  // 33: into row 8
  vkar.SendKeys(typed);
  ASSERT_TRUE(WaitForCursor(vkar, kFilesRow + 1, 10));
  vkar.SendKeys(e2e::keys::Esc);
  ASSERT_TRUE(WaitForCursor(vkar, kFilesRow, kFilesCol));
  EXPECT_EQ(vkar.Text(kFilesRow, 1, 80), std::string(kFilesPrompt) + std::string(24, ' '));
  EXPECT_EQ(vkar.RowText(kFilesRow + 1), std::string(80, ' '));
  vkar.SendKeys("ok");
  ASSERT_TRUE(WaitForCursor(vkar, kFilesRow, kFilesCol + 2));
  EXPECT_EQ(SendListAfterEnter(run, vkar), "ok");
}

TEST(LineInputEndToEnd, The256thKeyIsIgnoredSilentlyAndAfterBackspaceANewOneIsTaken) {
  e2e::VkarRun run;
  e2e::PtySession& vkar = StartAtFilesQuestion(run);
  const std::string line = FullLine();
  // 24 characters on row 7, 80 on rows 8 and 9, 71 on row 10.
  vkar.SendKeys(line);
  ASSERT_TRUE(WaitForCursor(vkar, 10, 72));
  vkar.SendKeys("X");
  vkar.SendKeys("\x7f");
  ASSERT_TRUE(WaitForCursor(vkar, 10, 71)) << "the X added nothing, so Backspace took the 255th";
  EXPECT_EQ(vkar.Text(10, 70, 3), line.substr(253, 1) + "  ");
  vkar.SendKeys("Y");
  ASSERT_TRUE(WaitForCursor(vkar, 10, 72));
  EXPECT_EQ(vkar.Text(10, 71, 2), "Y ");
  EXPECT_EQ(vkar.Text(kFilesRow, kFilesCol, 24), line.substr(0, 24));
  EXPECT_EQ(vkar.RowText(8), line.substr(24, 80));
  EXPECT_EQ(vkar.RowText(9), line.substr(104, 80));
  ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds{50}));
  EXPECT_TRUE(run.SoundLogSoFar().empty()) << "a full line takes no key, and says nothing";
  EXPECT_EQ(SendListAfterEnter(run, vkar), line.substr(0, 254) + "Y");
}

struct IgnoredKey {
  const char* what;
  std::string bytes;
};

// Typed between an a and a b, the key leaves the answer "ab".
void ExpectKeyIgnored(const IgnoredKey& key) {
  SCOPED_TRACE(key.what);
  e2e::VkarRun run;
  e2e::PtySession& vkar = StartAtFilesQuestion(run);
  vkar.SendKeys("a");
  vkar.SendKeys(key.bytes);
  vkar.SendKeys("b");
  ASSERT_TRUE(vkar.WaitForText(kFilesRow, kFilesCol, "ab")) << vkar.RowText(kFilesRow);
  ASSERT_TRUE(WaitForCursor(vkar, kFilesRow, kFilesCol + 2));
  EXPECT_EQ(SendListAfterEnter(run, vkar), "ab");
}

TEST(LineInputEndToEnd, KeysOtherThanPrintableCharactersAndTheEditingKeysAddNothing) {
  const IgnoredKey ignored[] = {
      {"Tab", "\t"},
      {"F1", std::string(e2e::keys::F1)},
      {"F12", std::string(e2e::keys::F12)},
      {"Up", std::string(e2e::keys::Up)},
      {"Down", std::string(e2e::keys::Down)},
      {"Right", std::string(e2e::keys::Right)},
      {"Home", std::string(e2e::keys::Home)},
      {"End", std::string(e2e::keys::End)},
      {"Ins", std::string(e2e::keys::Ins)},
      {"Del", std::string(e2e::keys::Del)},
      {"PgUp", std::string(e2e::keys::PgUp)},
      {"Ctrl-A", "\x01"},
      {"Ctrl-C", "\x03"},
      {"Ctrl-Z", "\x1a"},
      {"Alt-X", e2e::keys::Alt('x')},
      {"e acute (code 130)", "\xc3\xa9"},
      {"u umlaut (code 129)", "\xc3\xbc"},
      {"Ctrl-Backslash", "\x1c"},
  };
  for (const IgnoredKey& key : ignored) ExpectKeyIgnored(key);
}

// What the terminal sends when a program before this one left mouse or focus reporting on, and
// its answers to queries, are no keys: nothing of them reaches the line.
TEST(LineInputEndToEnd, MouseReportsFocusEventsAndControlStringsAddNothing) {
  const std::string esc = "\x1b";
  const IgnoredKey ignored[] = {
      {"X10 mouse press", esc + "[M !!"},
      {"X10 mouse press far out", esc + "[M#\xe9\xc3"},
      {"SGR mouse press and release", esc + "[<0;12;5M" + esc + "[<0;12;5m"},
      {"urxvt mouse press", esc + "[32;12;5M"},
      {"focus in and out", esc + "[I" + esc + "[O"},
      {"OSC colour answer ended by BEL", esc + "]11;rgb:0000/0000/0000\x07"},
      {"OSC ended by ST", esc + "]4;1;rgb:aaaa/0000/0000" + esc + "\\"},
      {"OSC clipboard answer too long to keep", esc + "]52;c;" + std::string(300, 'Q') + "\x07"},
      {"OSC never ended, then a focus event", esc + "]0;title" + esc + "[O"},
      {"DCS answer", esc + "P1$r0m" + esc + "\\"},
      {"APC string", esc + "_Gi=1;OK" + esc + "\\"},
      {"PM string", esc + "^private" + esc + "\\"},
      {"SOS string", esc + "Xrq" + esc + "\\"},
  };
  for (const IgnoredKey& key : ignored) ExpectKeyIgnored(key);
}

// On the PC a line feed (Ctrl-J, Ctrl-Enter) is a control character like the others: the line
// editor takes no notice of it, and only Enter ends the line.
TEST(LineInputEndToEnd, ALineFeedIsIgnoredAndDoesNotEndTheLine) { ExpectKeyIgnored({"Line feed (Ctrl-J)", "\n"}); }

// The files answer is a text: blanks in front skipped, up to the first comma, quotes around it.
TEST(LineInputEndToEnd, TheFilesAnswerIsTakenByTheTextRule) {
  const struct { const char* typed; const char* sendList; } cases[] = {
      {"a.zip b.zip", "a.zip b.zip"}, {"a.zip, b.zip", "a.zip"},  {"  a.zip", "a.zip"},
      {"a.zip  ", "a.zip  "},         {"\"a, b\" c", "a, b"},     {"\"a.zip", "a.zip"},
      {"a\"b\"", "a\"b\""},           {",a.zip", ""},             {"   ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed [") + c.typed + "]");
    e2e::VkarRun run;
    e2e::PtySession& vkar = StartAtFilesQuestion(run);
    vkar.SendKeys(c.typed);
    ASSERT_TRUE(WaitForCursor(vkar, kFilesRow, kFilesCol + static_cast<int>(std::string(c.typed).size())));
    EXPECT_EQ(SendListAfterEnter(run, vkar), c.sendList);
  }
}

struct SpeedCase {
  const char* typed;
  const char* numberText;  // nullptr: error 6 when the speed is stored
};

TEST(LineInputEndToEnd, TheSpeedAnswerIsTakenByTheNumberRuleAndReachesTheCommandLine) {
  const SpeedCase cases[] = {
      {"2400", " 2400 "},
      {"2400abc", " 2400 "},
      {" 2400", " 2400 "},
      {"&H960", " 2400 "},
      {"&h960", " 2400 "},
      {"&HFFFF", "-1 "},
      {"1.2E3", " 1200 "},
      {"1e3", " 1000 "},
      {"1D3", " 1000 "},
      {".5", " .5 "},
      {"-2400", "-2400 "},
      {"+2400", " 2400 "},
      {"abc", " 0 "},
      {"", " 0 "},
      {"2 400", " 2 "},
      {"2,400", " 2 "},
      {"5E", " 0 "},
      {"0000000000000002400", " 0 "},
      {"000000000000002400", " 2400 "},
      {"1E307", " 0 "},
      {"1E-50", " 0 "},
      {"2400.1", " 2400.10009765625 "},
      {"1.1", " 1.100000023841858 "},
      {"3.4E38", " 3.399999952144364E+038 "},
      {"1E39", nullptr},
      {"-1E39", nullptr},
  };
  for (const SpeedCase& c : cases) {
    SCOPED_TRACE(std::string("typed [") + c.typed + "]");
    e2e::VkarRun run;
    e2e::PtySession& vkar = StartAtSpeedQuestion(run);
    vkar.SendKeys(c.typed);
    ASSERT_TRUE(WaitForCursor(vkar, kBaudRow, kBaudCol + static_cast<int>(std::string(c.typed).size())));
    vkar.SendKeys("\r");
    if (c.numberText == nullptr) {
      ASSERT_TRUE(vkar.WaitForText(kBaudRow + 1, 1, "Uh, oh!", e2e::kSlowTimeout)) << vkar.RowText(kBaudRow + 1);
      EXPECT_EQ(vkar.Text(kBaudRow + 3, 1, 26), "The Error's Number is: 6  ");
      vkar.SendKeys("x");
      e2e::ExpectExitZero(vkar);
      EXPECT_FALSE(run.Exists("send.bat")) << "the command file is not written";
      EXPECT_FALSE(run.Exists("MLINK.args"));
      continue;
    }
    ASSERT_TRUE(vkar.WaitForText(kFilesRow, 1, kFilesPrompt, e2e::kSlowTimeout)) << vkar.RowText(kFilesRow);
    vkar.SendKeys("f\r");
    ASSERT_TRUE(vkar.WaitForText(1, 1, "TRANSFER COMPLETE", e2e::kSlowTimeout));
    EXPECT_EQ(run.ReadFile("send.bat"), std::string("MLINK PORT 2 SPEED") + c.numberText + "SM f\r\n");
  }
}

}  // namespace
