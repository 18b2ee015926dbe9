// Keys typed ahead in build/vkar: the program takes out of the terminal only the keys its own
// steps ask for, so that keys typed in the same breath for the driver a key starts reach that
// driver; what was typed at a driver and left unread by it ends none of the program's screens
// after it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::kNotice;
using e2e::Screen;

bool ScreenHas(const e2e::PtySession& vkar, const std::string& text) {
  for (int row = 1; row <= 25; ++row)
    if (vkar.RowText(row).find(text) != std::string::npos) return true;
  return false;
}

// A stand-in driver that asks its question as the real ones do, reads one line and keeps it in
// <name>.answer (whole once it is there), then ends with the status given.
std::string AnsweringDriver(const e2e::VkarRun& run, const std::string& name, int status) {
  const std::string answer = run.PathOf(name + ".answer");
  return "printf 'send or receive a file? '\nread answer\nprintf '%s\\n' \"$answer\" > '" + answer +
         ".part'\nmv '" + answer + ".part' '" + answer + "'\necho \"" + name + " GOT [$answer]\"\nexit " +
         std::to_string(status);
}

// ---------------------------------------------------------------------------------------------
// Typed in one write at the main menu: the menu's keys (and a submenu's answer) are the
// program's, the rest is the driver's, whatever key came before it.

struct TypedAheadCase {
  const char* name;
  const char* driver;
  const char* keys;
  const char* answer;  // the line the driver read
};
void PrintTo(const TypedAheadCase& c, std::ostream* os) { *os << c.name; }

const TypedAheadCase kTypedAhead[] = {
    {"XmodemAnswer", "wxterm", "Ws\r", "s"},
    {"XmodemAnswerAndFileName", "wxterm", "wr new.txt\r", "r new.txt"},
    {"ZmodemReceiveAndTheDriversFirstKeys", "DSZ", "DZ\rhello\r", "hello"},
    {"ZmodemSendAfterItsFileList", "DSZ", "uz\ra.zip b.zip\rgo\r", "go"},
    {"MegalinkReceiveAfterTheSpeed", "MLINK", "dm\r2400\ryes\r", "yes"},
    // A key sent as a sequence (the Up arrow, which the menu refuses with a beep; an Alt
    // combination) is taken whole, and nothing after it.
    {"AfterAnArrowKey", "wxterm", "\x1b[AWs\r", "s"},
    {"AfterAnAltKey", "wxterm", "\x1bxWs\r", "s"},
    // A character the terminal sends in UTF-8 is one key of two bytes.
    {"AfterAUtf8Character", "wxterm", "\xc3\xa9Ws\r", "s"},
};

class TypedAhead : public testing::TestWithParam<TypedAheadCase> {};

TEST_P(TypedAhead, ReachesTheDriverTheMenuStarts) {
  const TypedAheadCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram(c.driver, AnsweringDriver(run, c.driver, 0));
  e2e::PtySession& vkar = e2e::StartAtMainScreen(run);
  vkar.SendKeys(c.keys);
  ASSERT_TRUE(vkar.WaitUntil([&] { return run.Exists(std::string(c.driver) + ".answer"); }))
      << "the driver never got its line\n"
      << Screen(vkar);
  EXPECT_EQ(run.ReadFile(std::string(c.driver) + ".answer"), std::string(c.answer) + "\n");
  // Nothing was left over for the notice: it stays until a key of its own.
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  vkar.SendKeys("k");
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar)) << Screen(vkar);
}

INSTANTIATE_TEST_SUITE_P(Keys, TypedAhead, testing::ValuesIn(kTypedAhead),
                         [](const testing::TestParamInfo<TypedAheadCase>& p) { return p.param.name; });

// A key on the completion notice, then the next menu key and the driver's answer: the notice's
// key is discarded with the restart, the menu key starts the driver, the answer is the driver's.
TEST(TypedAheadEndToEnd, KeysTypedOnTheNoticeForTheNextRunReachItsDriver) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("DSZ");
  run.AddRecordingProgram("wxterm", AnsweringDriver(run, "wxterm", 0));
  e2e::PtySession& vkar = e2e::StartAtMainScreen(run);
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  vkar.SendKeys("xWs\r");
  ASSERT_TRUE(vkar.WaitUntil([&] { return run.Exists("wxterm.answer"); }, e2e::kSlowTimeout))
      << "wxterm never got its line\n"
      << Screen(vkar);
  EXPECT_EQ(run.ReadFile("wxterm.answer"), "s\n");
}

// ---------------------------------------------------------------------------------------------
// What was typed while a driver ran and it left unread was typed at the driver: the failed-run
// line and the notice after it each wait for a key typed once they show.

struct TypedAtTheDriverCase {
  const char* name;
  const char* driverDoes;  // shell text; the driver ends when the file "go" is there
  const char* typed;       // while the driver runs
  const char* shown;       // on the screen once the typed keys have reached the terminal
};
void PrintTo(const TypedAtTheDriverCase& c, std::ostream* os) { *os << c.name; }

const TypedAtTheDriverCase kTypedAtTheDriver[] = {
    // Keys the driver never reads: a part of a line, and whole lines.
    {"NeverRead", "echo driver running", "xy", "xy"},
    {"WholeLinesNeverRead", "echo driver running", "one\rtwo\r", "two"},
    // More than the one line the driver reads.
    {"PastTheLineItReads", "echo driver running\nread answer\necho \"DRIVER READ [$answer]\"", "s\rxy",
     "DRIVER READ [s]"},
    // A key sent as a sequence, left half read by nobody.
    {"ASequence", "echo driver running", "\x1b[A", "^[[A"},
};

class TypedAtTheDriver : public testing::TestWithParam<TypedAtTheDriverCase> {};

TEST_P(TypedAtTheDriver, EndsNeitherTheFailedRunLineNorTheNotice) {
  const TypedAtTheDriverCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("DSZ", std::string(c.driverDoes) + "\nwhile [ ! -e '" + run.PathOf("go") +
                                     "' ]; do sleep 0.02; done\nexit 3");
  e2e::PtySession& vkar = e2e::StartAtMainScreen(run);
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitUntil([&] { return ScreenHas(vkar, "driver running"); })) << Screen(vkar);
  vkar.SendKeys(c.typed);
  // The terminal has the keys once it has echoed them (or the driver has answered them).
  ASSERT_TRUE(vkar.WaitUntil([&] { return ScreenHas(vkar, c.shown); })) << Screen(vkar);
  run.WriteFile("go", "");
  const std::string line = "The transfer program ended with status 3 -- press any key";
  ASSERT_TRUE(vkar.WaitUntil([&] { return ScreenHas(vkar, line); }, e2e::kSlowTimeout))
      << "the line never showed: a key typed at the driver ended it\n"
      << Screen(vkar);
  // The line is on the screen only once the program has looked for a key and found none.
  vkar.SendKeys("k");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  vkar.SendKeys("m");
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar)) << Screen(vkar);
}

INSTANTIATE_TEST_SUITE_P(Keys, TypedAtTheDriver, testing::ValuesIn(kTypedAtTheDriver),
                         [](const testing::TestParamInfo<TypedAtTheDriverCase>& p) { return p.param.name; });

// The issue as a user meets it: W, s and Enter typed together; wxterm reads its answer and
// fails; the failed-run line and the notice each wait for their own key.
TEST(TypedAheadEndToEnd, KeysForAFailingDriverAreItsAndTheLineWaits) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("wxterm", AnsweringDriver(run, "wxterm", 1));
  e2e::PtySession& vkar = e2e::StartAtMainScreen(run);
  vkar.SendKeys("Ws\r");
  const std::string line = "The transfer program ended with status 1 -- press any key";
  ASSERT_TRUE(vkar.WaitUntil([&] { return ScreenHas(vkar, line); }, e2e::kSlowTimeout)) << Screen(vkar);
  EXPECT_TRUE(ScreenHas(vkar, "wxterm GOT [s]")) << Screen(vkar);
  vkar.SendKeys("k");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  vkar.SendKeys("m");
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar)) << Screen(vkar);
}

// A key typed before the program has its answers from the terminal (the cursor's place) is kept
// for the main screen.
TEST(TypedAheadEndToEnd, AKeyTypedBeforeTheStartUpQueriesReachesTheMainScreen) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::PtySession& vkar = run.Start();
  vkar.SendKeys("u");
  ASSERT_TRUE(vkar.WaitForText(3, 1, "Q]uit Upload", e2e::kSlowTimeout)) << Screen(vkar);
}

}  // namespace
