// The terminal's palette end to end on build/vkar: a palette the user set at run time (a colour
// scheme loaded by a shell script) is the PC's while the program runs and the user's again
// afterwards, on every way out, when the terminal tells its colours; a terminal that tells
// nothing gets its configured defaults back.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>

#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::PtySession;

// The user's scheme: colour n is rgb:1n/5n/9n (n in hex), none of them a default or a VGA colour.
unsigned UsersColour(int n) { return 0x105090u + static_cast<unsigned>(n) * 0x010101u; }

std::string ColourText(unsigned rgb, int digits) {
  char text[32];
  const unsigned r = (rgb >> 16) & 0xFF;
  const unsigned g = (rgb >> 8) & 0xFF;
  const unsigned b = rgb & 0xFF;
  if (digits == 2)
    std::snprintf(text, sizeof text, "rgb:%02x/%02x/%02x", r, g, b);
  else
    std::snprintf(text, sizeof text, "rgb:%04x/%04x/%04x", r * 0x101, g * 0x101, b * 0x101);
  return text;
}

// What the shell script sent before the program started.
std::string UsersScheme() {
  std::string bytes = "\x1b]4";
  for (int n = 0; n < 16; ++n) bytes += ";" + std::to_string(n) + ";" + ColourText(UsersColour(n), 2);
  return bytes + "\x1b\\";
}

// The standard VGA palette, as the terminal holds it while the program runs.
constexpr unsigned kVga[16] = {0x000000, 0xaa0000, 0x00aa00, 0xaa5500, 0x0000aa, 0xaa00aa, 0x00aaaa, 0xaaaaaa,
                               0x555555, 0xff5555, 0x55ff55, 0xffff55, 0x5555ff, 0xff55ff, 0x55ffff, 0xffffff};

constexpr std::string_view kPaletteLoad = "\x1b]4;0;rgb:00/00/00";

struct TerminalKind {
  const char* name;
  bool answers;
  int digits;
  bool bel;
};
void PrintTo(const TerminalKind& kind, std::ostream* os) { *os << kind.name; }

const TerminalKind kTerminals[] = {
    {"AnswersInFourDigitsByST", true, 4, false},
    {"AnswersInTwoDigitsByBEL", true, 2, true},
    {"AnswersNothing", false, 4, false},
};

// How the program is left: R at the main menu, or a signal from outside.
struct WayOut {
  const char* name;
  int sig;  // 0: R
};
void PrintTo(const WayOut& way, std::ostream* os) { *os << way.name; }

const WayOut kWaysOut[] = {{"KeyR", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};

PtySession& StartWithUsersScheme(e2e::VkarRun& run, const TerminalKind& kind) {
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::SessionOptions options;
  options.shownBefore = UsersScheme();
  options.answersPalette = kind.answers;
  options.paletteAnswerDigits = kind.digits;
  options.paletteAnswerBel = kind.bel;
  return run.Start(std::move(options));
}

void ExpectVgaPalette(const PtySession& vkar) {
  for (int n = 0; n < 16; ++n) EXPECT_EQ(vkar.PaletteColour(n), ColourText(kVga[n], 4)) << "colour " << n;
}

class PaletteGivenBack : public testing::TestWithParam<std::tuple<TerminalKind, WayOut>> {};

TEST_P(PaletteGivenBack, TheTerminalsOwnColoursComeBackExactlyWhenItToldThem) {
  const auto& [kind, way] = GetParam();
  e2e::VkarRun run;
  PtySession& vkar = StartWithUsersScheme(run, kind);
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  ExpectVgaPalette(vkar);

  if (way.sig == 0) {
    vkar.SendKeys("r");
    e2e::ExpectExitZero(vkar);
  } else {
    vkar.Signal(way.sig);
    const e2e::ExitStatus status = vkar.WaitExit(e2e::kSlowTimeout);
    ASSERT_TRUE(status.finished);
    EXPECT_TRUE(status.signaled);
    EXPECT_EQ(status.signal, way.sig);
  }

  // The bytes of the give-back, after the last load of the PC's palette.
  const std::string raw = vkar.RawOutput();
  const std::size_t loaded = raw.rfind(kPaletteLoad);
  ASSERT_NE(loaded, std::string::npos);
  const std::string end = raw.substr(loaded + kPaletteLoad.size());
  std::string told = "\x1b]4";
  for (int n = 0; n < 16; ++n) told += ";" + std::to_string(n) + ";" + ColourText(UsersColour(n), kind.digits);
  told += "\x1b\\";
  if (kind.answers) {
    EXPECT_NE(end.find("\x1b[0m\x1b[r\x1b[?7h" + told + "\x1b["), std::string::npos) << "exactly what was told";
    EXPECT_EQ(end.find("\x1b]104"), std::string::npos) << "nothing set back to the defaults";
    for (int n = 0; n < 16; ++n) EXPECT_EQ(vkar.PaletteColour(n), ColourText(UsersColour(n), 4)) << "colour " << n;
  } else {
    EXPECT_NE(end.find("\x1b[0m\x1b[r\x1b[?7h\x1b]104\x1b\\\x1b["), std::string::npos);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(vkar.PaletteColour(n), e2e::DefaultPaletteColour(n)) << "colour " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(WaysOut, PaletteGivenBack,
                         testing::Combine(testing::ValuesIn(kTerminals), testing::ValuesIn(kWaysOut)),
                         [](const testing::TestParamInfo<std::tuple<TerminalKind, WayOut>>& p) {
                           return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
                         });

// A stop gives the user's colours back while the shell has the terminal; the continue makes
// them the PC's again, and the end gives the user's back once more.
TEST(PaletteStopEndToEnd, TheUsersColoursWhileStoppedThePcsAfter) {
  e2e::VkarRun run;
  PtySession& vkar = StartWithUsersScheme(run, kTerminals[0]);
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.Signal(SIGTSTP);
  ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.Stopped(); }, e2e::kSlowTimeout));
  ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds(100)));
  for (int n = 0; n < 16; ++n) EXPECT_EQ(vkar.PaletteColour(n), ColourText(UsersColour(n), 4)) << "stopped, " << n;
  vkar.Signal(SIGCONT);
  ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.PaletteColour(1) == ColourText(kVga[1], 4); }, e2e::kSlowTimeout));
  ExpectVgaPalette(vkar);
  vkar.SendKeys("r");
  e2e::ExpectExitZero(vkar);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(vkar.PaletteColour(n), ColourText(UsersColour(n), 4)) << "at the end, " << n;
}

}  // namespace
