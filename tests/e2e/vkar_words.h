#pragma once
// What the end-to-end tests of build/vkar say again and again: the program's texts and tones as
// a user meets them, and the steps and checks of a run that many tests share.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vkar_run.h"

namespace e2e {

// The first row of the completion notice.
inline constexpr std::string_view kNotice = "TRANSFER COMPLETE -- PRESS ANY KEY (OR ENJOY 'A MIGHTY FORTRESS')";
// The speed question of the Megalink drivers.
inline constexpr const char* kBaudPrompt = "Enter BAUD you are connected at ->";

// Room for a transfer and the notice's hymn on a loaded machine.
inline constexpr Milliseconds kLong{30000};

// The two tones of the opening, and the clicks of the two submenus.
inline const std::vector<SoundedNote> kOpeningTones = {{1325, 224}, {1590, 192}};
inline const std::vector<SoundedNote> kUploadClicks = {{3848, 160}, {3977, 128}};
inline const std::vector<SoundedNote> kDownloadClicks = {{2982, 160}, {2386, 128}};
// The beep of a key that does nothing.
inline constexpr int kBeepDivisor = 1492;
inline constexpr SoundedNote kBeep{kBeepDivisor, 144};

inline int CountBeeps(const std::vector<SpeakerChange>& log) {
  int beeps = 0;
  for (const auto& change : log) beeps += change.divisor == kBeepDivisor;
  return beeps;
}

// A text as a whole row of the screen shows it: blanks up to column 80.
inline std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// The whole screen, for the message of a failed wait.
inline std::string Screen(const PtySession& session) {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += session.RowText(row) + "|\n";
  return text;
}

inline bool CursorAt(const PtySession& session, int row, int col) {
  const CursorState cursor = session.Cursor();
  return cursor.visible && cursor.row == row && cursor.col == col;
}

// Waits for the program's end and checks it ended normally with the exit code.
inline void ExpectExit(PtySession& session, int code) {
  const ExitStatus status = session.WaitExit(kSlowTimeout);
  ASSERT_TRUE(status.finished);
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, code);
}
inline void ExpectExitZero(PtySession& session) { ExpectExit(session, 0); }

// Starts the program and waits for the complete main menu (the title is drawn last).
inline PtySession& StartAtMainScreen(VkarRun& run, SessionOptions options = {}) {
  PtySession& vkar = run.Start(std::move(options));
  EXPECT_TRUE(WaitForMainScreen(vkar, kLong)) << "the main menu never showed";
  return vkar;
}

// Starts the program as a shell would, after the shell's own output with its cursor at row, col.
inline PtySession& StartAfterShell(VkarRun& run, std::string shown, int cursorRow, int cursorCol) {
  SessionOptions options;
  options.shownBefore = std::move(shown);
  options.cursorRow = cursorRow;
  options.cursorCol = cursorCol;
  return run.Start(std::move(options));
}

// From the start: the main screen, then a submenu's key ("u" or "d") up to the submenu's question.
inline bool OpenSubmenu(PtySession& vkar, std::string_view key) {
  if (!WaitForMainScreen(vkar)) return false;
  vkar.SendKeys(key);
  return vkar.WaitForText(5, 1, "Choice -->", kSlowTimeout);
}

}  // namespace e2e
