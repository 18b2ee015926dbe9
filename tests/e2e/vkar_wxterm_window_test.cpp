// wxterm in V-KAR's window: what it says stands on a cleared screen, its failures as its
// question, and its question is broken between words to the window it is asked in.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loopback_line.h"
#include "vkar_run.h"

namespace {

using e2e::Milliseconds;

constexpr Milliseconds kTransfer{90000};
const std::string kDrivers = std::string(VKAR_BUILD_DIR) + "/drivers";

std::string Shown(const e2e::PtySession& session, int rows) {
  std::string text;
  for (int row = 1; row <= rows; ++row) text += session.RowText(row) + "|\n";
  return text;
}

// A port that does not exist: the menu's box is cleared away before wxterm says so.
TEST(WxtermWindow, ClearsBeforeSayingThePortCheckFailed) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::SessionOptions options;
  options.setEnv = {{"VKAR_PORT2", "/dev/vkar-no-such-device"}};
  e2e::PtySession& vkar = run.Start(std::move(options));
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("w");
  ASSERT_TRUE(vkar.WaitUntil([&] { return Shown(vkar, 25).find("The transfer program ended") != std::string::npos; },
                             kTransfer))
      << Shown(vkar, 25);
  const std::string screen = Shown(vkar, 25);
  EXPECT_EQ(vkar.RowText(1).rfind("wxterm: port 2 is /dev/vkar-no-such-device, which does not exist.", 0), 0u)
      << screen;
  for (const char* box : {"\xe2\x94\x80", "\xe2\x94\x82", "\xe2\x94\x98", "\xe2\x95\x90", "\xe2\x95\x91"})
    EXPECT_EQ(screen.find(box), std::string::npos) << "nothing of the menu's box is left:\n" << screen;
}

// In a window of 40 and one of 80 columns: the port on a line of its own, each line of the
// question within the window and broken only between words.
TEST(WxtermWindow, TheQuestionFitsTheWindow) {
  const std::string question = "send or receive a file? [s/r, Enter goes back]";
  for (const int cols : {40, 80}) {
    e2e::VkarRun run;
    auto line = e2e::LineWithRemoteDir(run.Dir());
    ASSERT_TRUE(line->Ready()) << line->Log();
    e2e::SessionOptions options;
    options.argv = {kDrivers + "/wxterm"};
    options.workingDirectory = run.Dir();
    options.cols = cols;
    options.setEnv = {{"VKAR_PORT2", "/dev/ttyUSB0"}, {"VKAR_COMPORT", "2"}, {"VKAR_LOG", ""}, {"VKAR_LOCK_DIR", run.Dir()}};
    // A link named as a USB adapter's device, to the loopback line.
    const std::string device = run.PathOf("ttyUSB0");
    std::filesystem::create_symlink(line->Local(), device);
    options.setEnv[0].second = device;
    e2e::PtySession wxterm(std::move(options));
    ASSERT_TRUE(wxterm.WaitUntil([&] { return wxterm.RawOutput().find("goes back]") != std::string::npos; }, kTransfer))
        << wxterm.RawOutput();
    ASSERT_TRUE(wxterm.WaitForQuiet(Milliseconds{100}));
    const std::string portLine = "Xmodem on port 2 (" + device + "):";
    std::string asked;
    int row = 1;
    std::string first;
    for (; row <= 25 && first.size() < portLine.size(); ++row) {
      std::string text = wxterm.RowText(row);
      first += text.substr(0, text.find_last_not_of(' ') + 1);
    }
    EXPECT_EQ(first, portLine) << Shown(wxterm, 25);
    for (; row <= 25; ++row) {
      const std::string text = wxterm.RowText(row);
      const std::string words = text.substr(0, text.find_last_not_of(' ') + 1);
      if (words.empty()) break;
      EXPECT_LT(words.size(), static_cast<std::size_t>(cols)) << Shown(wxterm, 25);
      asked += (asked.empty() ? "" : " ") + words;
    }
    EXPECT_EQ(asked, question) << "broken between words only:\n" << Shown(wxterm, 25);
    EXPECT_EQ(cols == 80 ? 1 : 2, row - 1 - (portLine.size() > static_cast<std::size_t>(cols) ? 2 : 1))
        << Shown(wxterm, 25);
    wxterm.SendKeys("\r");
    EXPECT_EQ(wxterm.WaitExit(kTransfer).code, 0);
  }
}

}  // namespace
