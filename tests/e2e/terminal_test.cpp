// The terminal end to end: a program drives the console through the real terminal code in a
// pseudo-terminal, and a terminal emulator shows what a user would see.

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "harness/keys.h"
#include "harness/pty_session.h"

namespace {

using e2e::PtySession;
using e2e::SessionOptions;

// Runs console_demo in a pseudo-terminal with a script of steps as its arguments, then compares
// the emulator's cells and cursor, the terminal modes and the raw bytes with what the script
// should give. Demo builds the options and PtySession runs the program from them; a test that
// needs another size, earlier screen contents or environment changes the options in between.
// Output arrives while a test runs, so a test waits for a late text of its script before it looks
// at earlier ones. A "wait" step holds the program until SendKeys gives it a key. ExpectGivenBack
// checks how an ended program left the terminal.
SessionOptions Demo(std::vector<std::string> steps) {
  SessionOptions options;
  options.argv.push_back(e2e::BuiltProgram(VKAR_BUILD_DIR, "tests/console_demo"));
  for (auto& step : steps) options.argv.push_back(std::move(step));
  return options;
}

// Gives npos, the largest size_t, when needle is absent, so an EXPECT_LT with the result on its
// left fails for a missing sequence too.
std::size_t LastOf(const std::string& haystack, std::string_view needle) { return haystack.rfind(needle); }

// The terminal as it was before the program: normal modes, cursor shown where the console's
// cursor stood, colours and autowrap back, the terminal's own palette.
void ExpectGivenBack(const PtySession& session, int row, int col) {
  // To be called once the program has ended: the modes and the output must be final. The row and
  // col expected are where the last text left the cursor.
  const termios modes = session.Modes();
  EXPECT_NE(modes.c_lflag & ICANON, 0u);
  EXPECT_NE(modes.c_lflag & ECHO, 0u);
  EXPECT_NE(modes.c_lflag & ISIG, 0u);
  EXPECT_NE(modes.c_iflag & ICRNL, 0u);
  const e2e::CursorState cursor = session.Cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, row);
  EXPECT_EQ(cursor.col, col);
  const std::string raw = session.RawOutput();
  // The last occurrences are compared because a program that was stopped and continued gives the
  // terminal back more than once; only the final order tells how it was left.
  const auto paletteLoaded = LastOf(raw, "\x1b]4;0;rgb:00/00/00");
  const auto paletteBack = LastOf(raw, "\x1b]104");
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_NE(paletteLoaded, std::string::npos);
  ASSERT_NE(paletteBack, std::string::npos);
  EXPECT_LT(paletteLoaded, paletteBack);
  const auto wrapOff = LastOf(raw, "\x1b[?7l");
  const auto wrapOn = LastOf(raw, "\x1b[?7h");
  ASSERT_NE(wrapOn, std::string::npos);
  EXPECT_LT(wrapOff, wrapOn);
  EXPECT_LT(LastOf(raw, "\x1b[0m"), raw.size()) << "colours reset";
  const auto end = std::string("\x1b[?25h");
  // The min keeps the start of substr from wrapping below zero when the output is shorter than the
  // six bytes of the sequence; the comparison then fails instead of substr throwing.
  EXPECT_EQ(raw.substr(raw.size() - std::min(raw.size(), end.size())), end) << "the cursor is shown last";
}

TEST(TerminalEndToEnd, ColoursAndBlinkComeOutAsThePcShowsThem) {
  std::vector<std::string> steps = {"clear"};
  for (int c = 0; c < 16; ++c) {
    // The background runs 7 down to 0 twice and never equals the foreground: colour 0 stands on 7,
    // colour 7 on 0, colour 8 on 7 again, colour 15 on 0.
    steps.push_back("colour:" + std::to_string(c) + "," + std::to_string((15 - c) % 8));
    steps.push_back("text:X");
  }
  // Foreground 28 is 16 + 12: colour 12 with blink, as the checks on column 17 expect. The change
  // back to 7 comes before row 25 is written, so that its text must not blink.
  for (const char* s : {"colour:28,0", "text:B", "colour:7,0", "move:25,1", "text:row 25", "wait"}) steps.push_back(s);
  PtySession session(Demo(steps));
  ASSERT_TRUE(session.WaitForText(25, 1, "row 25"));
  for (int c = 0; c < 16; ++c) {
    const e2e::ScreenCell cell = session.Cell(1, c + 1);
    EXPECT_EQ(cell.ch, "X") << c;
    EXPECT_EQ(cell.fg, c);
    EXPECT_EQ(cell.bg, (15 - c) % 8) << c;
    EXPECT_FALSE(cell.blink);
    EXPECT_FALSE(cell.bold) << "bright colours are colours, not bold";
  }
  const e2e::ScreenCell blinking = session.Cell(1, 17);
  EXPECT_EQ(blinking.ch, "B");
  EXPECT_EQ(blinking.fg, 12);
  EXPECT_EQ(blinking.bg, 0);
  EXPECT_TRUE(blinking.blink);
  EXPECT_FALSE(session.Cell(25, 1).blink);
  EXPECT_FALSE(session.Cursor().visible);
  EXPECT_EQ(session.RawOutput().find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
  // The key ends the last step, so the program runs to its normal end with status 0. "row 25"
  // fills columns 1 to 6, which puts the cursor at column 7.
  session.SendKeys("x");
  const e2e::ExitStatus status = session.WaitExit();
  ASSERT_TRUE(status.finished);
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  ExpectGivenBack(session, 25, 7);
}

TEST(TerminalEndToEnd, LineDrawingCharactersShowAsTheirCodePageGlyphs) {
  // Codes 218, 196 and 191 make the top of a box, 179 its sides, 192, 196 and 217 its bottom. The
  // é is the bytes 195 and 169, which land in columns 4 and 5 of row 3.
  PtySession session(Demo({"clear", "char:218", "char:196", "char:191", "endline", "char:179", "text: ",
                           "char:179", "endline", "char:192", "char:196", "char:217", "text:é", "wait"}));
  ASSERT_TRUE(session.WaitForText(3, 1, "└─┘"));
  EXPECT_EQ(session.Text(1, 1, 3), "┌─┐");
  EXPECT_EQ(session.Text(2, 1, 3), "│ │");
  // The demo's argument is UTF-8 bytes, each a code of its own: two PC characters.
  EXPECT_EQ(session.Text(3, 4, 2), "├⌐");
}

TEST(TerminalEndToEnd, TextWrapsAfterColumnEightyAndTheFitTestBreaksFirst) {
  // "put" writes without the fit test: from column 75, a to f fill columns 75 to 80 and g to j go
  // on in row 2. "text" tests first: ten characters from column 71 end at 80 and stay, from column
  // 72 they would end at 81, so all of them go to row 6.
  PtySession session(Demo({"clear", "move:1,75", "put:abcdefghij", "move:3,71", "text:0123456789", "text:+",
                           "move:5,72", "text:0123456789", "wait"}));
  ASSERT_TRUE(session.WaitForText(6, 1, "0123456789"));
  EXPECT_EQ(session.Text(1, 75, 6), "abcdef");
  EXPECT_EQ(session.Text(2, 1, 4), "ghij");
  EXPECT_EQ(session.Text(3, 71, 10), "0123456789") << "a text ending in column 80 fits";
  EXPECT_EQ(session.Text(4, 1, 1), "+") << "the cursor wrapped after column 80";
  EXPECT_EQ(session.Text(5, 72, 9), std::string(9, ' ')) << "the fit test moved the text to the next row";
}

TEST(TerminalEndToEnd, ScrollingMovesWhatTheShellShowedAndLeavesRowTwentyFive) {
  SessionOptions options = Demo({"text:!", "move:25,1", "text:status", "move:24,1", "text:last", "endline",
                                 "wait", "move:25,8", "text:x", "endline", "cursor:on", "wait"});
  // Leaves the shell's cursor at row 3, column 6, where the "!" of the first step must join
  // "three".
  options.shownBefore = "one\r\ntwo\r\nthree";
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText(23, 1, "last"));
  // The line end on row 24 has moved rows 1 to 24 up by one: "one" is gone, "three!" went from row
  // 3 to 2, "last" from 24 to 23, and row 24 is blank.
  EXPECT_EQ(session.Text(1, 1, 3), "two");
  EXPECT_EQ(session.Text(2, 1, 6), "three!") << "the program started at the shell's cursor";
  EXPECT_EQ(session.Text(24, 1, 4), "    ");
  EXPECT_EQ(session.Text(25, 1, 6), "status");
  EXPECT_NE(session.RawOutput().find("\x1b[1;24r"), std::string::npos) << "a real scroll of rows 1 to 24";
  session.SendKeys("k");
  // "cursor:on" comes after the second line end in the script, so a visible cursor means that
  // scroll has been sent as well.
  ASSERT_TRUE(session.WaitUntil([&] { return session.Cursor().visible; }));
  EXPECT_EQ(session.Text(1, 1, 6), "three!");
  EXPECT_EQ(session.Text(22, 1, 4), "last");
  EXPECT_EQ(session.Text(25, 1, 8), "status x") << "a line end on row 25 scrolls above it";
  EXPECT_EQ(session.Cursor().row, 24);
  EXPECT_EQ(session.Cursor().col, 1);
}

TEST(TerminalEndToEnd, ClearErasesAllOfALargerTerminalButNothingIsTouchedBefore) {
  SessionOptions options = Demo({"text:a", "wait", "colour:15,1", "clear", "text:blue", "wait"});
  options.rows = 30;
  options.cols = 100;
  // Both texts stand outside the console's 80 x 25, one below and to the right of it, one only to
  // the right. They must survive "text:a" and go with "clear".
  options.shownBefore = "\x1b[28;90Hzzz\x1b[2;95Hqq";
  options.cursorRow = 1;
  options.cursorCol = 1;
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText(1, 1, "a"));
  EXPECT_EQ(session.Text(28, 90, 3), "zzz");
  EXPECT_EQ(session.Text(2, 95, 2), "qq");
  session.SendKeys("k");
  ASSERT_TRUE(session.WaitForText(1, 1, "blue"));
  // Two cells that held the earlier text, the terminal's own last corner, and the last corner of
  // the 80 x 25 area. Background 1 shows that they were erased in the current colour, not merely
  // left blank.
  for (const auto& [row, col] : {std::pair{28, 90}, std::pair{2, 95}, std::pair{30, 100}, std::pair{25, 80}}) {
    const e2e::ScreenCell cell = session.Cell(row, col);
    EXPECT_EQ(cell.ch, " ") << row << "," << col;
    EXPECT_EQ(cell.bg, 1) << row << "," << col;
  }
  EXPECT_EQ(session.Cell(1, 1).fg, 15);
}

TEST(TerminalEndToEnd, ASmallerTerminalShowsWhatFitsWithoutWrapping) {
  // Column 35 leaves room for six of the ten letters on 40 columns, and row 22 lies below the 20
  // rows. "bottom" is written last, so "hidden" has had its turn when it shows.
  SessionOptions options = Demo({"clear", "move:10,35", "text:abcdefghij", "move:22,1", "text:hidden",
                                 "move:19,1", "text:bottom", "wait"});
  options.rows = 20;
  options.cols = 40;
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText(19, 1, "bottom"));
  EXPECT_EQ(session.RowText(20), "V-KAR needs 80 x 25; this is 40 x 20    ") << "the last row says the size";
  EXPECT_EQ(session.Text(10, 35, 6), "abcdef");
  EXPECT_EQ(session.Text(11, 1, 4), "    ") << "nothing wrapped onto the next row";
  for (int row = 1; row <= 20; ++row) EXPECT_EQ(session.RowText(row).find("hidden"), std::string::npos) << row;
}

TEST(TerminalEndToEnd, TheCursorIsHiddenExceptWhileALineIsTypedAndShownAtTheEnd) {
  PtySession session(Demo({"move:10,20", "text:one", "wait", "cursor:on", "move:12,30", "text:typed", "wait",
                           "cursor:off", "move:3,4", "text:two", "wait"}));
  ASSERT_TRUE(session.WaitForText(10, 20, "one"));
  EXPECT_FALSE(session.Cursor().visible);
  session.SendKeys("k");
  ASSERT_TRUE(session.WaitForText(12, 30, "typed"));
  // The cursor's visibility travels in a sequence of its own, apart from the text, so it is waited
  // for and not read straight after the text appears.
  ASSERT_TRUE(session.WaitUntil([&] { return session.Cursor().visible; }));
  EXPECT_EQ(session.Cursor().row, 12);
  EXPECT_EQ(session.Cursor().col, 35);
  session.SendKeys("k");
  ASSERT_TRUE(session.WaitForText(3, 4, "two"));
  ASSERT_TRUE(session.WaitUntil([&] { return !session.Cursor().visible; }));
  session.SendKeys("k");
  ASSERT_TRUE(session.WaitExit().finished);
  ExpectGivenBack(session, 3, 7);
}

TEST(TerminalEndToEnd, KeysArriveAsThePcKeys) {
  SessionOptions options = Demo({"move:1,1", "keys:11", "move:2,1", "keys:1", "move:3,1", "text:done", "wait"});
  // ESCDELAY is the ncurses name for how many milliseconds a lone Esc waits for the rest of a
  // sequence; a small value keeps the second part of this test short.
  options.setEnv.push_back({"ESCDELAY", "50"});
  PtySession session(options);
  // A hidden cursor is the sign that the program has taken the terminal over. Keys sent sooner
  // could still meet the terminal's normal modes.
  ASSERT_TRUE(session.WaitUntil([&] { return !session.Cursor().visible; }));
  std::string keys;
  for (std::string_view k : {e2e::keys::Up, e2e::keys::F1, e2e::keys::F12, e2e::keys::PgDn, e2e::keys::Del})
    keys += k;
  keys += e2e::keys::Alt('x');
  keys += e2e::keys::Esc;  // followed at once by a key that cannot continue a sequence
  keys += e2e::keys::Backspace;
  keys += e2e::keys::Enter;
  // Enter and a line feed must stay apart, as 13 and 10. With these the string holds the eleven
  // keys that "keys:11" reads; é arrives as two bytes but counts as one key, code 130.
  keys += "\n";
  keys += "\xc3\xa9";  // é as UTF-8
  session.SendKeys(keys);
  ASSERT_TRUE(session.WaitForText(1, 1, "[0,72][0,59][0,134][0,81][0,83][0,45][27][8][13][10][130]"))
      << session.RowText(1);
  // Sent only after all eleven codes have shown, so that no later byte can be taken as the rest of
  // a sequence begun by this Esc.
  session.SendKeys(e2e::keys::Esc);  // alone: decided by the timeout
  ASSERT_TRUE(session.WaitForText(2, 1, "[27]")) << session.RowText(2);
  ASSERT_TRUE(session.WaitForText(3, 1, "done"));
}

TEST(TerminalEndToEnd, KeysTypedBeforeTheProgramIsReadyAreKept) {
  SessionOptions options = Demo({"keys:2", "text:<", "wait"});
  options.cursorRow = 1;
  options.cursorCol = 1;
  PtySession session(options);
  // No wait before this, unlike in the test above: the keys may arrive while the program is still
  // starting, and changing the terminal's modes must not throw them away.
  session.SendKeys("ab");
  // Looked for anywhere in the row, since the terminal may itself have echoed "ab" ahead of the
  // codes while echo was still on.
  ASSERT_TRUE(session.WaitUntil([&] { return session.RowText(1).find("[97][98]<") != std::string::npos; }))
      << session.RowText(1);
}

TEST(TerminalEndToEnd, AOneCellChangeSendsOnlyTheCharacter) {
  PtySession session(Demo({"clear", "text:A", "wait", "text:B", "wait"}));
  ASSERT_TRUE(session.WaitForText(1, 1, "A"));
  // The rest of the first painting must be in before the size is taken; a late byte would be
  // counted with the "B" and fail the exact comparison.
  ASSERT_TRUE(session.WaitForQuiet(e2e::Milliseconds(50)));
  const std::size_t before = session.OutputSize();
  session.SendKeys("k");
  ASSERT_TRUE(session.WaitForText(1, 2, "B"));
  // Neither a cursor move nor a colour may come with it: the cursor already stands at column 2 and
  // the colour has not changed.
  EXPECT_EQ(session.RawOutput().substr(before), "B");
}

struct SignalCase {
  const char* name;
  int sig;
};
// GoogleTest finds this by the argument's type and prints the name in its messages, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminalSignals : public ::testing::TestWithParam<SignalCase> {};

// Becomes the last part of the test's name, so the names must be unique and hold only letters,
// digits and underscores.
std::string SignalName(const ::testing::TestParamInfo<SignalCase>& param) { return param.param.name; }

TEST_P(TerminalSignals, TheTerminalIsGivenBackAndTheProgramDiesOfTheSignal) {
  PtySession session(Demo({"clear", "move:5,7", "text:ready", "wait"}));
  ASSERT_TRUE(session.WaitForText(5, 7, "ready"));
  session.Signal(GetParam().sig);
  const e2e::ExitStatus status = session.WaitExit();
  ASSERT_TRUE(status.finished);
  // The signal itself must end the program, after the terminal was restored; an exit with a status
  // of its own would set exited instead.
  EXPECT_TRUE(status.signaled);
  EXPECT_EQ(status.signal, GetParam().sig);
  ExpectGivenBack(session, 5, 12);
  EXPECT_EQ(session.Text(5, 7, 5), "ready") << "the screen is left as it was";
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, TerminalSignals,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGQUIT", SIGQUIT},
                                           SignalCase{"SIGSEGV", SIGSEGV}),
                         SignalName);

TEST(TerminalEndToEnd, AFaultInsideTheProgramGivesTheTerminalBack) {
  struct Case {
    const char* step;
    // An exception that nothing catches ends in std::terminate, which aborts: hence SIGABRT for
    // "throw".
    int sig;
  } cases[] = {{"segv", SIGSEGV}, {"throw", SIGABRT}};
  for (const Case& c : cases) {
    // No "wait" before the fault, so "going" must be painted although the program dies right after
    // it: five letters from column 2 leave the cursor at column 7.
    PtySession session(Demo({"clear", "move:8,2", "text:going", c.step}));
    const e2e::ExitStatus status = session.WaitExit();
    ASSERT_TRUE(status.finished) << c.step;
    EXPECT_TRUE(status.signaled) << c.step;
    EXPECT_EQ(status.signal, c.sig) << c.step;
    ExpectGivenBack(session, 8, 7);
  }
}

TEST(TerminalEndToEnd, AStopGivesTheTerminalBackAndAContinueTakesItAgainAndRepaints) {
  PtySession session(Demo({"move:4,4", "text:before", "keys:1"}));
  ASSERT_TRUE(session.WaitForText(4, 4, "before"));
  session.Signal(SIGTSTP);
  ASSERT_TRUE(session.WaitUntil([&] { return session.Stopped(); }));
  // The process can be seen as stopped before the emulator has taken in its last output, so the
  // cursor gets a wait of its own.
  ASSERT_TRUE(session.WaitUntil([&] { return session.Cursor().visible; }));
  EXPECT_NE(session.Modes().c_lflag & ICANON, 0u) << "the shell gets its terminal back";
  // Goes to the emulator and not through the program, which therefore knows nothing of it. With
  // the screen wiped, "before" can return only if the program paints it again.
  session.FeedEmulator("\x1b[2J\x1b[1H[1]+  Stopped");  // what the shell shows meanwhile
  session.Signal(SIGCONT);
  ASSERT_TRUE(session.WaitUntil([&] { return session.Text(4, 4, 6) == "before" && !session.Cursor().visible; }))
      << session.RowText(4);
  EXPECT_EQ(session.Modes().c_lflag & (ICANON | ECHO), 0u);
  session.SendKeys("z");
  ASSERT_TRUE(session.WaitForText(4, 10, "[122]"));
  const e2e::ExitStatus status = session.WaitExit();
  ASSERT_TRUE(status.finished);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(session.Stops(), 1);
  // "before" ends in column 9 and the five characters of "[122]" follow it, so the cursor is left
  // at column 15.
  ExpectGivenBack(session, 4, 15);
}

TEST(TerminalEndToEnd, AResizeRepaintsWhatFits) {
  PtySession session(Demo({"clear", "move:2,30", "text:abcdefghijklmnop", "move:20,1", "text:row20",
                           "move:24,1", "text:row24", "wait"}));
  ASSERT_TRUE(session.WaitForText(24, 1, "row24"));
  // Wiped before each resize, so that what is found afterwards was painted anew and not left over.
  session.FeedEmulator("\x1b[2J");
  session.Resize(22, 40);
  ASSERT_TRUE(session.WaitForText(20, 1, "row20"));
  // Columns 30 to 40 hold eleven of the sixteen letters. The rest must come back at 80 columns, so
  // the console has to remember what did not fit.
  EXPECT_EQ(session.Text(2, 30, 11), "abcdefghijk");
  session.FeedEmulator("\x1b[2J");
  session.Resize(25, 80);
  ASSERT_TRUE(session.WaitForText(24, 1, "row24"));
  EXPECT_EQ(session.Text(2, 30, 16), "abcdefghijklmnop");
}

TEST(TerminalEndToEnd, AChildProgramGetsTheNormalModeAndTheScreenIsRepaintedAfter) {
  // The pipeline puts each word of the stty report on a line of its own and keeps the one that is
  // exactly "icanon" or "-icanon". In raw mode the row would start with "-icano" and the
  // comparison would fail.
  PtySession session(Demo({"move:3,1", "text:menu", "move:5,1",
                           "child:stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon",
                           "move:7,1", "text:after", "wait"}));
  ASSERT_TRUE(session.WaitForText(7, 1, "after"));
  EXPECT_EQ(session.Text(5, 1, 6), "icanon") << "the child ran in the terminal's normal mode, at the cursor";
  EXPECT_EQ(session.Text(3, 1, 4), "menu");
  const std::string raw = session.RawOutput();
  const auto shown = raw.find("\x1b[?25h");
  ASSERT_NE(shown, std::string::npos);
  EXPECT_LT(shown, raw.find("icanon")) << "the cursor was shown for the child";
  // The first "icanon" against the last "menu": the menu was painted once before the child ran, so
  // only a later copy proves the repaint.
  EXPECT_LT(raw.find("icanon"), LastOf(raw, "menu")) << "everything known was painted again after";
  EXPECT_FALSE(session.Cursor().visible);
}

TEST(TerminalEndToEnd, NotOnATerminalOneLineOnStandardErrorAndExitZero) {
  struct Case {
    bool stdinNull, stdoutNull;
    const char* line;
  } cases[] = {{true, false, "console_demo: standard input is not a terminal"},
               {false, true, "console_demo: standard output is not a terminal"}};
  for (const Case& c : cases) {
    SessionOptions options = Demo({"text:never"});
    options.stdinFromDevNull = c.stdinNull;
    options.stdoutToDevNull = c.stdoutNull;
    options.cursorRow = 1;
    PtySession session(options);
    const e2e::ExitStatus status = session.WaitExit();
    ASSERT_TRUE(status.finished);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    // The whole output is compared, so a single escape sequence sent before the check for a
    // terminal would fail it. The "\r" is added by the terminal, which turns the program's line
    // feed into both characters.
    EXPECT_EQ(session.RawOutput(), std::string(c.line) + "\r\n");
  }
}

}  // namespace
