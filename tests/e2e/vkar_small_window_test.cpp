// V-KAR in a window smaller than its 80 x 25 screen: the window's last row says so, the screen
// goes on as far as it fits and takes its keys, and once the window is large enough the whole
// screen is drawn again, as a window of that size from the start shows it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vkar_run.h"

namespace {

// The submenu's question waits for the answer at row 5, column 11.
bool WaitForQuestion(e2e::PtySession& vkar) {
  return vkar.WaitUntil([&] { return vkar.Text(5, 1, 11) == "Choice --> "; }, e2e::kSlowTimeout);
}

std::vector<std::string> Rows(const e2e::PtySession& vkar, int rows) {
  std::vector<std::string> text;
  for (int row = 1; row <= rows; ++row) text.push_back(vkar.RowText(row));
  return text;
}

std::string Shown(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "|\n";
  return text;
}

// The keys of the test, into the Upload menu and its answer half typed.
void UploadMenuWithAnAnswer(e2e::PtySession& vkar) {
  vkar.SendKeys("u");
  ASSERT_TRUE(WaitForQuestion(vkar)) << Shown(Rows(vkar, 25));
  vkar.SendKeys("zq");
  ASSERT_TRUE(vkar.WaitForText(5, 11, "zq")) << Shown(Rows(vkar, 25));
}

TEST(SmallWindow, IsSaidWhileTooSmallAndTheScreenComesBackWhole) {
  // What an 80 x 25 window shows after the same keys.
  e2e::VkarRun reference;
  reference.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::PtySession& whole = reference.Start();
  ASSERT_TRUE(e2e::WaitForMainScreen(whole));
  ASSERT_NO_FATAL_FAILURE(UploadMenuWithAnAnswer(whole));
  ASSERT_TRUE(whole.WaitForQuiet(e2e::Milliseconds{100}));
  const std::vector<std::string> wanted = Rows(whole, 25);
  const e2e::CursorState wantedCursor = whole.Cursor();

  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::SessionOptions options;
  options.rows = 20;
  options.cols = 60;
  e2e::PtySession& vkar = run.Start(std::move(options));
  const std::string at60 = "V-KAR needs a window of 80 x 25; this one is 60 x 20";
  ASSERT_TRUE(vkar.WaitForText(20, 1, at60, e2e::kSlowTimeout)) << Shown(Rows(vkar, 20));
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar)) << Shown(Rows(vkar, 20));
  EXPECT_EQ(vkar.Cell(20, 1).bg, 7) << "black on light grey, a status line";

  vkar.Resize(10, 30);
  ASSERT_TRUE(vkar.WaitForText(10, 1, "needs 80 x 25, has 30 x 10")) << Shown(Rows(vkar, 10));
  ASSERT_NO_FATAL_FAILURE(UploadMenuWithAnAnswer(vkar));
  int said = 0;
  for (const std::string& row : Rows(vkar, 10)) said += row.find("needs 80 x 25") != std::string::npos;
  EXPECT_EQ(said, 1) << Shown(Rows(vkar, 10));

  vkar.Resize(25, 80);
  ASSERT_TRUE(vkar.WaitUntil([&] { return Rows(vkar, 25) == wanted; })) << Shown(Rows(vkar, 25)) << "wanted:\n"
                                                                        << Shown(wanted);
  EXPECT_EQ(vkar.Cursor().row, wantedCursor.row);
  EXPECT_EQ(vkar.Cursor().col, wantedCursor.col);
  // The keys go on as ever: the answer ends with Enter and the menu's choice is taken.
  vkar.SendKeys(std::string(2, '\x7f') + "q\r");
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar)) << Shown(Rows(vkar, 25));
  vkar.SendKeys("r");
  EXPECT_TRUE(vkar.WaitExit(e2e::kSlowTimeout).exited);
}

}  // namespace
