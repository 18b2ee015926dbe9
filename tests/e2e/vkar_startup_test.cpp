// The start of build/vkar: vkar.cnf in its many forms, the port test and the opening tones, as a
// user sees and hears them.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::SoundedNote;

// What a shell had on the screen when it started the program; the cursor stands below it.
constexpr const char* kShellText = "C:\\TELIX> dir\r\n VKAR     EXE\r\nC:\\TELIX> vkar\r\n";
constexpr int kShellRows = 3;


enum class Outcome {
  MainScreen,    // the main screen, and the port as ComPort in a command line
  PortRefused,   // the port message and the end
  ErrorNotice,   // the error notice with a number
  MissingNotice  // the explanation of the missing file
};

struct ConfigCase {
  const char* what;
  const char* fileName;
  std::string bytes;
  Outcome outcome;
  bool tones;            // MainScreen: whether the opening tones sound
  const char* detail;    // MainScreen: NumberText of ComPort; PortRefused: NumberText of the port
  int errorNumber;       // ErrorNotice
};

const ConfigCase kConfigCases[] = {
    {"two lines", "vkar.cnf", "2\r\nNO\r\n", Outcome::MainScreen, false, " 2 ", 0},
    {"one line with a comma", "vkar.cnf", "2,NO\r\n", Outcome::MainScreen, false, " 2 ", 0},
    {"one line with a blank", "vkar.cnf", "2 NO\r\n", Outcome::MainScreen, false, " 2 ", 0},
    {"blanks and a tab after the port", "vkar.cnf", "2 \t NO\r\n", Outcome::MainScreen, false, " 2 ", 0},
    {"blanks before the port", "vkar.cnf", "   2\r\nNO\r\n", Outcome::MainScreen, false, " 2 ", 0},
    {"NO between quotes", "vkar.cnf", "2\r\n\"NO\"\r\n", Outcome::MainScreen, false, " 2 ", 0},
    {"NO between quotes, no line end", "vkar.cnf", "2,\"NO\"", Outcome::MainScreen, false, " 2 ", 0},
    {"line feeds alone", "vkar.cnf", "2\nNO\n", Outcome::MainScreen, false, " 2 ", 0},
    {"a Ctrl-Z after the line end", "vkar.cnf", "2\r\nNO\r\n\x1a", Outcome::MainScreen, false, " 2 ", 0},
    {"the name in upper case", "VKAR.CNF", "3\r\nNO\r\n", Outcome::MainScreen, false, " 3 ", 0},
    {"no in lower case", "vkar.cnf", "2\r\nno\r\n", Outcome::MainScreen, true, " 2 ", 0},
    {"NO with a blank after it", "vkar.cnf", "2\r\nNO \r\n", Outcome::MainScreen, true, " 2 ", 0},
    {"an empty line between the items", "vkar.cnf", "2\r\n\r\nNO\r\n", Outcome::MainScreen, true, " 2 ", 0},
    {"YES", "vkar.cnf", "2\r\nYES\r\n", Outcome::MainScreen, true, " 2 ", 0},
    {"port 2 point 5", "vkar.cnf", "2.5\r\nNO\r\n", Outcome::MainScreen, false, " 2.5 ", 0},
    {"port hex 3", "vkar.cnf", "&H3\r\nNO\r\n", Outcome::MainScreen, false, " 3 ", 0},
    {"port 4", "vkar.cnf", "4\r\nNO\r\n", Outcome::MainScreen, false, " 4 ", 0},
    {"port 1", "vkar.cnf", "1\r\nNO\r\n", Outcome::MainScreen, false, " 1 ", 0},
    {"port of 18 digits", "vkar.cnf", "000000000000000002\r\nNO\r\n", Outcome::MainScreen, false, " 2 ", 0},
    // The first item takes 255 characters at most; the rest is where the second item begins.
    {"a first item of 255 characters", "vkar.cnf", "&H2" + std::string(252, 'x') + "NO\r\n", Outcome::MainScreen,
     false, " 2 ", 0},
    {"a first item of 256 characters", "vkar.cnf", "&H2" + std::string(253, 'x') + "NO\r\n", Outcome::MainScreen,
     true, " 2 ", 0},
    {"port 5", "vkar.cnf", "5\r\nNO\r\n", Outcome::PortRefused, false, " 5 ", 0},
    {"port of 19 digits", "vkar.cnf", "0000000000000000002\r\nNO\r\n", Outcome::PortRefused, false, " 0 ", 0},
    {"port 0", "vkar.cnf", "0\r\nNO\r\n", Outcome::PortRefused, false, " 0 ", 0},
    {"port minus 1", "vkar.cnf", "-1\r\nNO\r\n", Outcome::PortRefused, false, "-1 ", 0},
    {"port abc", "vkar.cnf", "abc\r\nNO\r\n", Outcome::PortRefused, false, " 0 ", 0},
    {"port 4 point 5", "vkar.cnf", "4.5\r\nNO\r\n", Outcome::PortRefused, false, " 4.5 ", 0},
    {"port 0 point 5", "vkar.cnf", "0.5\r\nNO\r\n", Outcome::PortRefused, false, " .5 ", 0},
    {"an empty first line", "vkar.cnf", "\r\nNO\r\n", Outcome::PortRefused, false, " 0 ", 0},
    {"port 5 with nothing after it", "vkar.cnf", "5", Outcome::PortRefused, false, " 5 ", 0},
    {"an empty file", "vkar.cnf", "", Outcome::ErrorNotice, false, "", 62},
    {"only blanks", "vkar.cnf", "   ", Outcome::ErrorNotice, false, "", 62},
    {"a Ctrl-Z first", "vkar.cnf", "\x1a" "2\r\nNO\r\n", Outcome::ErrorNotice, false, "", 62},
    {"only 2", "vkar.cnf", "2", Outcome::ErrorNotice, false, "", 62},
    {"only 2 and its line end", "vkar.cnf", "2\r\n", Outcome::ErrorNotice, false, "", 62},
    {"NO with no line end", "vkar.cnf", "2\r\nNO", Outcome::ErrorNotice, false, "", 62},
    {"a Ctrl-Z right after NO", "vkar.cnf", "2\r\nNO\x1a\r\n", Outcome::ErrorNotice, false, "", 62},
    {"an open quote", "vkar.cnf", "2\r\n\"NO\r\n", Outcome::ErrorNotice, false, "", 62},
    {"port 1E39", "vkar.cnf", "1E39\r\nNO\r\n", Outcome::ErrorNotice, false, "", 6},
    {"no file at all", nullptr, "", Outcome::MissingNotice, false, "", 0},
};

void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.what; }

e2e::SessionOptions AfterTheShell() {
  e2e::SessionOptions options;
  options.shownBefore = kShellText;
  return options;
}

void ExpectShellTextKept(const e2e::PtySession& vkar) {
  EXPECT_EQ(vkar.Text(1, 1, 13), "C:\\TELIX> dir");
  EXPECT_EQ(vkar.Text(2, 1, 13), " VKAR     EXE");
  EXPECT_EQ(vkar.Text(3, 1, 14), "C:\\TELIX> vkar");
}

// The main screen, then the port as the Zmodem receive line carries it.
void CheckMainScreen(const ConfigCase& c) {
  {
    e2e::VkarRun run;
    run.WriteFile(c.fileName, c.bytes);
    e2e::PtySession& vkar = run.Start();
    ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
    if (!c.tones) {
      EXPECT_TRUE(run.SoundLogSoFar().empty()) << "the main screen comes without tones";
    }
    vkar.SendKeys("r");
    e2e::ExpectExitZero(vkar);
    EXPECT_EQ(e2e::SoundedNotes(run.SoundLog()), c.tones ? e2e::kOpeningTones : std::vector<SoundedNote>{});
  }
  e2e::VkarRun run;
  run.WriteFile(c.fileName, c.bytes);
  run.AddRecordingProgram("DSZ");
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(e2e::OpenSubmenu(vkar, "d"));
  vkar.SendKeys("z\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, "TRANSFER COMPLETE", e2e::kSlowTimeout));
  EXPECT_EQ(run.ReadFile("rec.bat"), std::string("DSZ port") + c.detail + "rz\r\n");
}

void CheckPortRefused(const ConfigCase& c) {
  e2e::VkarRun run;
  run.WriteFile(c.fileName, c.bytes);
  e2e::PtySession& vkar = run.Start(AfterTheShell());
  e2e::ExpectExitZero(vkar);
  const std::string message = std::string("COM PORTS 1-4 ARE SUPPORTED, BUT PORT ") + c.detail + " IS NOT.";
  EXPECT_EQ(vkar.Text(kShellRows + 1, 1, static_cast<int>(message.size()) + 1), message + " ");
  EXPECT_EQ(vkar.Cell(kShellRows + 1, 1).fg, 7) << "the colour in force at the start";
  EXPECT_EQ(vkar.Cell(kShellRows + 1, 1).bg, 0);
  ExpectShellTextKept(vkar);
  EXPECT_EQ(vkar.Cursor().row, kShellRows + 2) << "the message's line is ended";
  EXPECT_EQ(vkar.Cursor().col, 1);
  EXPECT_TRUE(run.SoundLog().empty()) << "nothing sounds";
}

void CheckErrorNotice(const ConfigCase& c) {
  e2e::VkarRun run;
  run.WriteFile(c.fileName, c.bytes);
  e2e::PtySession& vkar = run.Start(AfterTheShell());
  const int top = kShellRows + 1;
  ASSERT_TRUE(vkar.WaitForText(top, 1, "Uh, oh!", e2e::kSlowTimeout)) << vkar.RowText(top);
  ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds{50}));
  const std::string line = "The Error's Number is: " + std::to_string(c.errorNumber) + " ";
  EXPECT_EQ(vkar.Text(top + 2, 1, static_cast<int>(line.size()) + 1), line + " ");
  ExpectShellTextKept(vkar);
  vkar.SendKeys("x");
  e2e::ExpectExitZero(vkar);
  EXPECT_TRUE(run.SoundLog().empty());
}

void CheckMissingNotice(const ConfigCase&) {
  e2e::VkarRun run;
  e2e::PtySession& vkar = run.Start(AfterTheShell());
  ASSERT_TRUE(vkar.WaitForText(kShellRows + 1, 1, "You have to create a VKAR.CNF file", e2e::kSlowTimeout));
  ExpectShellTextKept(vkar);
}

class ConfigurationForm : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigurationForm, GivesItsPortAndSoundOptionOrItsError) {
  const ConfigCase& c = GetParam();
  switch (c.outcome) {
    case Outcome::MainScreen: CheckMainScreen(c); break;
    case Outcome::PortRefused: CheckPortRefused(c); break;
    case Outcome::ErrorNotice: CheckErrorNotice(c); break;
    case Outcome::MissingNotice: CheckMissingNotice(c); break;
  }
}

std::string CaseName(const testing::TestParamInfo<ConfigCase>& param) {
  std::string name;
  for (const char* p = param.param.what; *p != '\0'; ++p) {
    const char ch = *p;
    const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    name += keep ? ch : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(StartUpEndToEnd, ConfigurationForm, testing::ValuesIn(kConfigCases), CaseName);

TEST(StartUpEndToEnd, TheOpeningTonesSoundBackToBackAndThePauseHoldsTheMainScreenBack) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nYES\r\n");
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("1");  // a beep, queued the moment the key loop runs
  vkar.SendKeys("r");
  const e2e::ExitStatus status = vkar.WaitExit(e2e::kSlowTimeout);
  ASSERT_TRUE(status.exited);
  const std::vector<e2e::SpeakerChange> log = run.SoundLog();
  ASSERT_EQ(log.size(), 7u);
  const long start = log[0].tick;
  // The player starts on silence, the second tone follows the first with no silence between,
  // and the player stops when the queue is empty.
  const std::vector<std::pair<long, int>> opening = {{0, 36}, {1, 1325}, {225, 1590}, {417, 0}};
  for (std::size_t i = 0; i < opening.size(); ++i) {
    EXPECT_EQ(log[i].tick - start, opening[i].first) << i;
    EXPECT_EQ(log[i].divisor, opening[i].second) << i;
  }
  // The key loop runs only after the pause of 2 seconds (35 or 36 ClockTicks of 32 FastTicks),
  // counted on the same grid from the moment the tones were queued.
  EXPECT_EQ(log[4].divisor, 36);
  EXPECT_GE(log[4].tick - start, 35 * 32 - 1);
  EXPECT_EQ(log[5].divisor, 1492);
  EXPECT_EQ(log[6].divisor, 0);
}

struct MessagePlace {
  const char* what;
  std::string shown;
  int cursorRow, cursorCol;
  std::vector<std::pair<int, std::string>> rows;  // row, its whole text
  int endRow;
};

// The port message goes where the cursor stands, by the rules of written text.
TEST(StartUpEndToEnd, ThePortMessageFollowsTheRulesOfWrittenTextWhereverTheCursorStands) {
  std::string fullShell;
  for (int row = 1; row <= 24; ++row) fullShell += "\x1b[" + std::to_string(row) + ";1Hshell line " + std::to_string(row);
  const MessagePlace places[] = {
      // From column 40 the first piece ends in column 77, the number fills 78 to 80, the rest wraps.
      {"in the middle of a row", "C:\\TELIX> vkar\r\n", 4, 40,
       {{1, "C:\\TELIX> vkar"}, {4, std::string(39, ' ') + "COM PORTS 1-4 ARE SUPPORTED, BUT PORT  5 "},
        {5, " IS NOT."}, {6, ""}},
       6},
      // The message stays on row 25; its line end scrolls rows 1 to 24 and the cursor ends on 24.
      {"on row 25", fullShell, 25, 1,
       {{25, "COM PORTS 1-4 ARE SUPPORTED, BUT PORT  5  IS NOT."}, {24, ""}, {23, "shell line 24"},
        {1, "shell line 2"}},
       24},
  };
  for (const MessagePlace& p : places) {
    SCOPED_TRACE(p.what);
    e2e::VkarRun run;
    run.WriteFile("vkar.cnf", "5\r\nNO\r\n");
    e2e::PtySession& vkar = e2e::StartAfterShell(run, p.shown, p.cursorRow, p.cursorCol);
    e2e::ExpectExitZero(vkar);
    for (const auto& [row, text] : p.rows) EXPECT_EQ(vkar.RowText(row), e2e::Padded(text)) << "row " << row;
    EXPECT_EQ(vkar.Cursor().row, p.endRow);
    EXPECT_EQ(vkar.Cursor().col, 1);
  }
}

}  // namespace
