// The Upload and Download submenus of build/vkar: their click tones, their lines and colours,
// and where each answer leads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/keys.h"
#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::CountBeeps;
using e2e::kBaudPrompt;
using e2e::kBeep;
using e2e::kDownloadClicks;
using e2e::kOpeningTones;
using e2e::kUploadClicks;
using e2e::SoundedNote;

std::vector<SoundedNote> Joined(std::vector<SoundedNote> first, const std::vector<SoundedNote>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The submenu is drawn and its question waits for the answer at row 5, column 11.
bool WaitForQuestion(e2e::PtySession& vkar) {
  return vkar.WaitUntil(
      [&] {
        const e2e::CursorState cursor = vkar.Cursor();
        return vkar.Text(5, 1, 11) == "Choice --> " && cursor.visible && cursor.row == 5 && cursor.col == 11;
      },
      e2e::kSlowTimeout);
}

struct Menu {
  const char* key;
  const char* quitLine;
  const std::vector<SoundedNote>* clicks;
};
const Menu kUpload{"u", "Q]uit Upload", &kUploadClicks};
const Menu kDownload{"d", "Q]uit Download", &kDownloadClicks};

// From the main screen, the menu's key, up to its question.
void OpenSubmenu(e2e::PtySession& vkar, const Menu& menu) {
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys(menu.key);
  ASSERT_TRUE(WaitForQuestion(vkar));
}

// A run with the opening tones on, up to the menu's question.
void StartInSubmenu(e2e::VkarRun& run, const Menu& menu) {
  run.WriteFile("vkar.cnf", "2\r\nYES\r\n");
  OpenSubmenu(run.Start(), menu);
}

void ExpectSubmenuScreen(const e2e::PtySession& vkar, const Menu& menu) {
  const std::string lines[] = {"M]egalink", "Z]modem", menu.quitLine};
  for (int row = 1; row <= 3; ++row) {
    const std::string& text = lines[row - 1];
    EXPECT_EQ(vkar.RowText(row), text + std::string(80 - text.size(), ' ')) << "row " << row;
    for (int col = 1; col <= static_cast<int>(text.size()); ++col) {
      EXPECT_EQ(vkar.Cell(row, col).fg, 10) << "row " << row << " col " << col;
      EXPECT_EQ(vkar.Cell(row, col).bg, 0) << "row " << row << " col " << col;
    }
  }
  EXPECT_EQ(vkar.RowText(4), std::string(80, ' ')) << "row 4 stays empty";
  EXPECT_EQ(vkar.RowText(5), "Choice -->" + std::string(70, ' '));
  for (int col = 1; col <= 10; ++col) {
    EXPECT_EQ(vkar.Cell(5, col).fg, 15) << "col " << col;
    EXPECT_EQ(vkar.Cell(5, col).bg, 0) << "col " << col;
  }
  for (int row = 6; row <= 25; ++row) EXPECT_EQ(vkar.RowText(row), std::string(80, ' ')) << "row " << row;
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(vkar.Cell(25, col).bg, 0) << "the clear is black";
}

struct LookCase {
  const Menu* menu;
  const char* soundOption;
  bool clicks;
};

TEST(SubmenuEndToEnd, EachSubmenuShowsItsLinesAndClicksUnlessTheSoundOptionIsNO) {
  const LookCase cases[] = {{&kUpload, "YES", true}, {&kDownload, "YES", true}, {&kUpload, "NO", false},
                            {&kDownload, "NO", false}, {&kDownload, "no", true}, {&kUpload, "No", true}};
  for (const LookCase& c : cases) {
    SCOPED_TRACE(std::string(c.menu->quitLine) + " with " + c.soundOption);
    e2e::VkarRun run;
    run.WriteFile("vkar.cnf", std::string("2\r\n") + c.soundOption + "\r\n");
    e2e::PtySession& vkar = run.Start();
    ASSERT_NO_FATAL_FAILURE(OpenSubmenu(vkar, *c.menu));
    ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds{50}));
    ExpectSubmenuScreen(vkar, *c.menu);
    // The answer is typed in white from column 11.
    vkar.SendKeys("qQ");
    ASSERT_TRUE(vkar.WaitForText(5, 11, "qQ"));
    EXPECT_EQ(vkar.Cell(5, 11).fg, 15);
    EXPECT_EQ(vkar.Cell(5, 12).fg, 15);
    EXPECT_EQ(vkar.Cursor().col, 13);
    vkar.SendKeys(std::string(e2e::keys::Backspace) + "\r");
    ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
    vkar.SendKeys("r");
    ASSERT_TRUE(vkar.WaitExit(e2e::kSlowTimeout).exited);
    EXPECT_EQ(e2e::SoundedNotes(run.SoundLog()),
              c.clicks ? Joined(kOpeningTones, *c.menu->clicks) : std::vector<SoundedNote>{});
  }
}


// A launcher's road: its questions in order, each on its row from column 1 with the answer
// typed to it, then the completion notice and the one command file it writes.
struct Question {
  int row;
  const char* text;
  const char* answer;
};
struct Launcher {
  std::vector<Question> questions;
  const char* written;
  const char* line;
  const char* untouched;
};
const Launcher kMegalinkSend{
    {{6, kBaudPrompt, "2400\r"}, {7, "Enter the files you want to send, seperated by spaces ->", "a.zip\r"}},
    "send.bat", "MLINK PORT 2 SPEED 2400 SM a.zip\r\n", "rec.bat"};
const Launcher kZmodemSend{{{6, "Enter the file(s) you want to send, seperated by spaces ->", "a.zip\r"}},
                           "send.bat", "DSZ port 2 sz a.zip\r\n", "rec.bat"};
const Launcher kMegalinkReceive{{{6, kBaudPrompt, "2400\r"}}, "rec.bat", "MLINK PORT 2 SPEED 2400 RM\r\n", "send.bat"};
const Launcher kZmodemReceive{{}, "rec.bat", "DSZ port 2 rz\r\n", "send.bat"};
const Launcher* const kMainScreen = nullptr;  // the answer Q: back to the main screen, no launch

// Follows the road that the answer took to its end, and checks it is the launcher's.
void FollowRoute(e2e::VkarRun& run, e2e::PtySession& vkar, const Launcher* launcher) {
  if (launcher == kMainScreen) {
    ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
    for (int row = 1; row <= 6; ++row) EXPECT_EQ(vkar.RowText(row), std::string(80, ' ')) << "row " << row;
    EXPECT_FALSE(vkar.Cursor().visible);
    EXPECT_FALSE(run.Exists("send.bat"));
    EXPECT_FALSE(run.Exists("rec.bat"));
    return;
  }
  for (const Question& question : launcher->questions) {
    ASSERT_TRUE(vkar.WaitForText(question.row, 1, question.text, e2e::kSlowTimeout)) << vkar.RowText(question.row);
    vkar.SendKeys(question.answer);
  }
  ASSERT_TRUE(vkar.WaitForText(1, 1, "TRANSFER COMPLETE", e2e::kSlowTimeout));
  EXPECT_EQ(run.ReadFile(launcher->written), launcher->line);
  EXPECT_FALSE(run.Exists(launcher->untouched));
}

struct RouteCase {
  const Menu* menu;
  const char* answer;
  const Launcher* launcher;
};

TEST(SubmenuEndToEnd, EachAnswerLeadsToItsLauncherOrBackToTheMainScreen) {
  const RouteCase cases[] = {
      {&kUpload, "m", &kMegalinkSend},          {&kUpload, "M", &kMegalinkSend},
      {&kUpload, "z", &kZmodemSend},            {&kUpload, "Z", &kZmodemSend},
      {&kUpload, "q", kMainScreen},             {&kUpload, "Q", kMainScreen},
      {&kDownload, "m", &kMegalinkReceive},     {&kDownload, "M", &kMegalinkReceive},
      {&kDownload, "z", &kZmodemReceive},       {&kDownload, "Z", &kZmodemReceive},
      {&kDownload, "q", kMainScreen},           {&kDownload, "Q", kMainScreen},
      // The answer is a text taken by the rule of typed texts.
      {&kUpload, " z", &kZmodemSend},           {&kDownload, "   M", &kMegalinkReceive},
      {&kUpload, "m,z", &kMegalinkSend},        {&kDownload, "z,m", &kZmodemReceive},
      {&kDownload, "\"q\"", kMainScreen},       {&kUpload, "\"Z", &kZmodemSend},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(std::string(c.menu->quitLine) + ", answer [" + c.answer + "]");
    e2e::VkarRun run;
    run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
    run.AddRecordingProgram("MLINK");
    run.AddRecordingProgram("DSZ");
    e2e::PtySession& vkar = run.Start();
    ASSERT_NO_FATAL_FAILURE(OpenSubmenu(vkar, *c.menu));
    vkar.SendKeys(std::string(c.answer) + "\r");
    FollowRoute(run, vkar, c.launcher);
  }
}

// What the program does with an answer that is none of the six letters is its own choice: it
// beeps as the main screen does and asks again from a cleared submenu, without the clicks.
TEST(SubmenuEndToEnd, AnAnswerThatIsNoneOfTheLettersBeepsAndAsksAgainFromAClearedSubmenu) {
  const char* answers[] = {"z ", "Megalink", "", "x", "mz", "\"\"", "M ", "Z\"", "\"q "};
  for (const Menu* menu : {&kUpload, &kDownload}) {
    SCOPED_TRACE(menu->quitLine);
    e2e::VkarRun run;
    ASSERT_NO_FATAL_FAILURE(StartInSubmenu(run, *menu));
    e2e::PtySession& vkar = run.Session();
    int beeps = 0;
    for (const char* answer : answers) {
      SCOPED_TRACE(std::string("answer [") + answer + "]");
      vkar.SendKeys(std::string(answer) + "\r");
      ++beeps;
      ASSERT_TRUE(run.WaitForSound([&](const auto& log) { return CountBeeps(log) >= beeps; }));
      ASSERT_TRUE(WaitForQuestion(vkar));
      ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds{50}));
      ExpectSubmenuScreen(vkar, *menu);
    }
    vkar.SendKeys("q\r");
    ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
    vkar.SendKeys("r");
    ASSERT_TRUE(vkar.WaitExit(e2e::kSlowTimeout).exited);
    EXPECT_EQ(e2e::SoundedNotes(run.SoundLog()),
              Joined(Joined(kOpeningTones, *menu->clicks), std::vector<SoundedNote>(std::size(answers), kBeep)))
        << "the clicks sound once, one beep for each answer";
  }
}

TEST(SubmenuEndToEnd, QuitDrawsTheMainScreenWithoutReadingTheConfigurationAgainOrTheOpeningTones) {
  for (const Menu* menu : {&kUpload, &kDownload}) {
    SCOPED_TRACE(menu->quitLine);
    e2e::VkarRun run;
    ASSERT_NO_FATAL_FAILURE(StartInSubmenu(run, *menu));
    e2e::PtySession& vkar = run.Session();
    // Read again, this file would end the program with the port message.
    run.WriteFile("vkar.cnf", "5\r\nNO\r\n");
    vkar.SendKeys("q\r");
    ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
    ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds{50}));
    EXPECT_EQ(vkar.RowText(3), std::string(80, ' '));
    // The key loop waits for a new key: the next one acts.
    vkar.SendKeys(menu->key);
    ASSERT_TRUE(WaitForQuestion(vkar));
    vkar.SendKeys("Q\r");
    ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
    vkar.SendKeys("r");
    e2e::ExpectExitZero(vkar);
    EXPECT_EQ(vkar.RowText(1).find("COM PORTS"), std::string::npos);
    EXPECT_EQ(e2e::SoundedNotes(run.SoundLog()), Joined(Joined(kOpeningTones, *menu->clicks), *menu->clicks));
  }
}

}  // namespace
