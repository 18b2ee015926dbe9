// build/vkar on the Linux console (TERM=linux): the console ignores the palette sequences of
// xterm-like terminals and has its own, ESC ] P with a hex digit and rrggbb to load a colour
// and ESC ] R to reset the palette. Read in the raw bytes the program writes.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::PtySession;
using e2e::SessionOptions;
using e2e::VkarRun;

// The standard VGA colours in the terminal's order (ANSI: red is 1, blue is 4).
constexpr unsigned kVgaColours[16] = {0x000000, 0xaa0000, 0x00aa00, 0xaa5500, 0x0000aa, 0xaa00aa,
                                      0x00aaaa, 0xaaaaaa, 0x555555, 0xff5555, 0x55ff55, 0xffff55,
                                      0x5555ff, 0xff55ff, 0x55ffff, 0xffffff};

std::string LinuxPaletteLoad() {
  std::string bytes;
  for (unsigned n = 0; n < 16; ++n) {
    char one[16];
    std::snprintf(one, sizeof one, "\x1b]P%x%06x", n, kVgaColours[n]);
    bytes += one;
  }
  return bytes;
}

std::string XtermPaletteLoad() {
  std::string bytes = "\x1b]4";
  for (unsigned n = 0; n < 16; ++n) {
    char one[32];
    std::snprintf(one, sizeof one, ";%u;rgb:%02x/%02x/%02x", n, kVgaColours[n] >> 16, (kVgaColours[n] >> 8) & 0xff,
                  kVgaColours[n] & 0xff);
    bytes += one;
  }
  return bytes + "\x1b\\";
}

std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// One run to the main screen and out with R, and a transfer in between (the palette stays
// loaded around the driver and is loaded again after it); the raw bytes written.
std::string RunWithTerm(const char* term) {
  VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("wxterm");
  SessionOptions options;
  options.setEnv.push_back({"TERM", term});
  PtySession& session = run.Start(options);
  const auto rawHas = [&](const std::string& text, std::size_t times) {
    return session.WaitUntil([&] { return Count(session.RawOutput(), text) >= times; }, e2e::kSlowTimeout);
  };
  EXPECT_TRUE(rawHas(std::string(e2e::kMainTitle), 1)) << session.RawOutput();
  session.SendKeys("w");
  EXPECT_TRUE(rawHas("TRANSFER COMPLETE", 1)) << session.RawOutput();
  session.SendKeys("x");
  EXPECT_TRUE(rawHas(std::string(e2e::kMainTitle), 2)) << session.RawOutput();
  session.SendKeys("r");
  e2e::ExpectExitZero(session);
  EXPECT_TRUE(run.Exists("wxterm.args")) << "the driver ran";
  return session.RawOutput();
}

TEST(LinuxConsoleEndToEnd, ThePaletteIsLoadedAndResetWithTheConsolesOwnSequences) {
  const std::string raw = RunWithTerm("linux");
  const std::string load = LinuxPaletteLoad();
  EXPECT_EQ(raw.rfind(load, 0), 0u) << "the palette comes first";
  EXPECT_EQ(Count(raw, load), 2u) << "at the start and again after the driver";
  EXPECT_EQ(raw.find("\x1b]4;"), std::string::npos);
  EXPECT_EQ(raw.find("\x1b]104"), std::string::npos);
  // Given back at the end: colours, scroll region, autowrap, the console's own palette; then
  // the cursor placed and shown.
  const std::size_t back = raw.rfind("\x1b[0m\x1b[r\x1b[?7h\x1b]R\x1b[");
  ASSERT_NE(back, std::string::npos);
  EXPECT_EQ(Count(raw, "\x1b]R"), 1u);
  EXPECT_EQ(raw.substr(raw.size() - 6), "\x1b[?25h");
  EXPECT_EQ(raw.find_first_not_of("0123456789;", back + 17), raw.size() - 7) << "then only the cursor's move";
}

// Everything else is as on any other terminal; and the palette of an xterm-like terminal
// stays OSC 4 and OSC 104, for every name that is not the console's.
TEST(LinuxConsoleEndToEnd, OtherTerminalsKeepOscFourAndTheRestIsTheSame) {
  const std::string linuxRaw = RunWithTerm("linux");
  for (const char* term : {"xterm-256color", "linuxish", "screen.linux"}) {
    const std::string xterm = RunWithTerm(term);
    // Its own colours asked for first, then the PC's loaded.
    EXPECT_EQ(xterm.rfind("\x1b]4;0;?\x1b\\", 0), 0u) << term;
    EXPECT_EQ(Count(xterm, ";?\x1b\\"), 16u) << term;
    EXPECT_LT(xterm.rfind(";?\x1b\\"), xterm.find(XtermPaletteLoad())) << term;
    EXPECT_EQ(xterm.find("\x1b]P"), std::string::npos) << term;
    EXPECT_EQ(Count(xterm, "\x1b]104\x1b\\"), 1u) << term;
  }
  const std::string xterm = RunWithTerm("xterm-256color");
  // Without the palette sequences the two runs wrote the same screens.
  auto withoutPalette = [](std::string raw, const std::string& load, const std::string& reset) {
    for (std::size_t at; (at = raw.find(load)) != std::string::npos;) raw.erase(at, load.size());
    for (std::size_t at; (at = raw.find(reset)) != std::string::npos;) raw.erase(at, reset.size());
    return raw;
  };
  const std::string linuxRest = withoutPalette(linuxRaw, LinuxPaletteLoad(), "\x1b]R");
  const std::string xtermRest = withoutPalette(xterm, XtermPaletteLoad(), "\x1b]104\x1b\\");
  EXPECT_NE(linuxRest.find(e2e::kMainTitle), std::string::npos);
  EXPECT_EQ(Count(linuxRest, "\x1b[?25l"), Count(xtermRest, "\x1b[?25l"));
  EXPECT_EQ(Count(linuxRest, "\x1b[?7l"), Count(xtermRest, "\x1b[?7l"));
  EXPECT_EQ(Count(linuxRest, "\x1b[6n"), Count(xtermRest, "\x1b[6n"));
}

}  // namespace
