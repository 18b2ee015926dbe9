#include "platform/terminal/terminal_host.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>

#include "platform/time/clock.h"

namespace platform {
namespace {

constexpr std::string_view kMarker = "\x07@END@\x07";

// A pseudo-terminal: the program's side is the slave; the test plays the terminal on the master.
class HostTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(tcgetattr(slave_, &found_), 0);
  }
  void TearDown() override {
    terminal_.reset();
    close(master_);
    close(slave_);
  }

  void SetSize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  }

  // Opens the terminal; the answer to the cursor query (and keys typed before it) are typed
  // first, or nothing is, and the query waits for its short time-out.
  void Open(std::string typedFirst, std::int64_t queryTimeoutNs = 2'000'000'000) {
    if (!typedFirst.empty()) Type(typedFirst);
    HostTerminalOptions options;
    options.inputFd = slave_;
    options.outputFd = slave_;
    options.cursorQueryTimeoutNs = queryTimeoutNs;
    std::string whyNot;
    terminal_ = OpenTerminalOn(options, screen_, whyNot);
    ASSERT_NE(terminal_, nullptr) << whyNot;
  }

  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Everything the program wrote since the last call: a marker written after it on the same
  // line shows where it ends.
  std::string Output() {
    EXPECT_EQ(write(slave_, kMarker.data(), kMarker.size()), static_cast<ssize_t>(kMarker.size()));
    std::string got;
    char buffer[4096];
    while (got.find(kMarker) == std::string::npos) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 5000) <= 0) {
        ADD_FAILURE() << "the marker never came";
        break;
      }
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    const auto at = got.find(kMarker);
    return at == std::string::npos ? got : got.substr(0, at);
  }

  // Bytes in the tty's input queue, typed and not read by the program.
  int Queued() const {
    int count = 0;
    return ioctl(slave_, FIONREAD, &count) == 0 ? count : -1;
  }
  // Bytes written to the master reach the slave's queue a moment later.
  bool WaitForQueued(int count) const {
    for (int tries = 0; tries < 5000 && Queued() < count; ++tries) {
      pollfd fd{slave_, POLLIN, 0};
      poll(&fd, 1, 1);
    }
    return Queued() == count;
  }

  termios Modes() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  static bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] &&
           a.c_cc[VINTR] == b.c_cc[VINTR];
  }

  void WriteText(int row, int col, std::string_view text, std::uint8_t attr = 0x07) {
    for (char c : text) screen_.at(row, col++) = Cell{static_cast<std::uint8_t>(c), attr, true};
  }

  int master_ = -1;
  int slave_ = -1;
  termios found_{};
  TextScreen screen_;
  std::unique_ptr<Terminal> terminal_;
};

TEST_F(HostTerminalTest, NotATerminalGivesNullAndAReason) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  HostTerminalOptions options;
  options.inputFd = fds[0];
  options.outputFd = slave_;
  std::string whyNot;
  EXPECT_EQ(OpenTerminalOn(options, screen_, whyNot), nullptr);
  EXPECT_EQ(whyNot, "standard input is not a terminal");
  options.inputFd = slave_;
  options.outputFd = fds[1];
  EXPECT_EQ(OpenTerminalOn(options, screen_, whyNot), nullptr);
  EXPECT_EQ(whyNot, "standard output is not a terminal");
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(SameModes(Modes(), found_)) << "nothing was touched";
}

TEST_F(HostTerminalTest, OpenTakesRawModeAndTheCursorAndKeepsKeysTypedBeforeTheAnswer) {
  Open("ab\x1b[3;7R");
  EXPECT_EQ(screen_.cursorRow, 3);
  EXPECT_EQ(screen_.cursorCol, 7);
  const std::string setUp = Output();
  EXPECT_NE(setUp.find("\x1b]4;0;rgb:00/00/00;1;rgb:aa/00/00;"), std::string::npos);
  EXPECT_NE(setUp.find(";6;rgb:00/aa/aa;"), std::string::npos);
  EXPECT_NE(setUp.find(";15;rgb:ff/ff/ff\x1b\\"), std::string::npos);
  EXPECT_NE(setUp.find("\x1b[?25l"), std::string::npos);
  EXPECT_NE(setUp.find("\x1b[?7l"), std::string::npos);
  EXPECT_NE(setUp.find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(setUp.find("\x1b[?1049h"), std::string::npos) << "no alternate screen";

  const termios raw = Modes();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ISTRIP | IGNCR), 0u);
  // CR and line feed swapped as they arrive, as the found mode turned CR into a line feed.
  EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR), static_cast<tcflag_t>(ICRNL | INLCR));
  EXPECT_EQ(raw.c_oflag, found_.c_oflag) << "output processing stays as found";

  Key key;
  ASSERT_TRUE(terminal_->TakeKey(key));
  EXPECT_EQ(key, (Key{'a', 0}));
  ASSERT_TRUE(terminal_->TakeKey(key));
  EXPECT_EQ(key, (Key{'b', 0}));
  EXPECT_FALSE(terminal_->TakeKey(key));
}

TEST_F(HostTerminalTest, CloseGivesTheTerminalBackOnceWithTheCursorAtTheConsoleCursor) {
  Open("\x1b[3;7R");
  Output();
  screen_.cursorRow = 12;
  screen_.cursorCol = 34;
  terminal_->Close(screen_);
  EXPECT_EQ(Output(), "\x1b[0m\x1b[r\x1b[?7h\x1b]104\x1b\\\x1b[12;34H\x1b[?25h");
  EXPECT_TRUE(SameModes(Modes(), found_));
  terminal_->Close(screen_);
  EXPECT_EQ(Output(), "") << "a second close does nothing";
}

// The terminal's answers to the 16 palette queries, colour n as rgb:nn/0n/n (n in hex), each
// ended by `end`; `skip` colours go unanswered.
std::string PaletteAnswersTyped(std::string_view end, std::initializer_list<int> skip = {}) {
  std::string typed;
  for (int n = 0; n < 16; ++n) {
    if (std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
    char one[48];
    std::snprintf(one, sizeof one, "\x1b]4;%d;rgb:%x%x/0%x/%x", n, n, n, n, n);
    typed += one;
    typed += end;
  }
  return typed;
}

// Colour n as PaletteAnswersTyped told it, as an OSC 4 list entry.
std::string ToldEntry(int n) {
  char one[32];
  std::snprintf(one, sizeof one, "%d;rgb:%x%x/0%x/%x", n, n, n, n, n);
  return one;
}

TEST_F(HostTerminalTest, ThePaletteIsAskedForWithTheCursorBeforeItIsLoaded) {
  Open(PaletteAnswersTyped("\x1b\\") + "\x1b[3;7R");
  const std::string setUp = Output();
  std::string queries;
  for (int n = 0; n < 16; ++n) queries += "\x1b]4;" + std::to_string(n) + ";?\x1b\\";
  const std::size_t asked = setUp.find(queries + "\x1b[6n");
  ASSERT_NE(asked, std::string::npos) << "the 16 queries, then the cursor's";
  const std::size_t loaded = setUp.find("\x1b]4;0;rgb:00/00/00;");
  ASSERT_NE(loaded, std::string::npos);
  EXPECT_LT(asked, loaded) << "asked before they change";
  EXPECT_EQ(screen_.cursorRow, 3);
  Key key;
  EXPECT_FALSE(terminal_->TakeKey(key)) << "the answers are no keys";
}

// Closed after start-up answers told the colours by ST, BEL, in part, or not at all: exactly what
// was told goes back, and the rest is set back to the terminal's defaults.
TEST_F(HostTerminalTest, CloseGivesBackThePaletteTheTerminalTold) {
  std::string allTold;
  for (int n = 0; n < 16; ++n) allTold += (n == 0 ? "" : ";") + ToldEntry(n);
  const struct {
    const char* name;
    std::string typed;
    std::string paletteBack;
  } cases[] = {
      {"all told, ended by ST", PaletteAnswersTyped("\x1b\\"), "\x1b]4;" + allTold + "\x1b\\"},
      {"all told, ended by BEL", PaletteAnswersTyped("\x07"), "\x1b]4;" + allTold + "\x1b\\"},
      {"some told", PaletteAnswersTyped("\x07", {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15}),
       "\x1b]4;" + ToldEntry(1) + ";" + ToldEntry(14) + "\x1b\\"
       "\x1b]104;0;2;3;4;5;6;7;8;9;10;11;12;13;15\x1b\\"},
      {"none told", "", "\x1b]104\x1b\\"},
  };
  for (const auto& c : cases) {
    Open(c.typed + "\x1b[3;7R");
    Output();
    screen_.cursorRow = 12;
    screen_.cursorCol = 34;
    terminal_->Close(screen_);
    EXPECT_EQ(Output(), "\x1b[0m\x1b[r\x1b[?7h" + c.paletteBack + "\x1b[12;34H\x1b[?25h") << c.name;
    terminal_.reset();
  }
}

TEST_F(HostTerminalTest, WithoutAnAnswerTheCursorStartsOnTheBottomRowThatFits) {
  struct Case {
    int rows, cols, row;
  } cases[] = {{30, 100, 25}, {25, 80, 25}, {20, 80, 20}};
  for (const Case& c : cases) {
    SetSize(c.rows, c.cols);
    Open("", 20'000'000);
    EXPECT_EQ(screen_.cursorRow, c.row) << c.rows;
    EXPECT_EQ(screen_.cursorCol, 1);
    terminal_.reset();
    Output();
  }
}

TEST_F(HostTerminalTest, AnAnswerOutsideTheScreenIsClampedToIt) {
  SetSize(50, 150);
  Open("\x1b[40;120R");
  EXPECT_EQ(screen_.cursorRow, 25);
  EXPECT_EQ(screen_.cursorCol, 80);
}

TEST_F(HostTerminalTest, PresentSendsOnlyWhatChanged) {
  Open("\x1b[1;1R");
  Output();
  WriteText(2, 3, "hi", 0x0E);
  terminal_->Present(screen_);
  EXPECT_EQ(Output(), "\x1b[2;3H\x1b[0;93;40mhi");
  terminal_->Present(screen_);
  EXPECT_EQ(Output(), "");
}

TEST_F(HostTerminalTest, KeysComeFromTheTtyDecoded) {
  Open("\x1b[1;1R");
  Type("x\x1b[A\r\x7f\n");
  const Key expected[] = {{'x', 0}, {0, 72}, {13, 28}, {8, 14}, {10, 28}};
  for (const Key& want : expected) {
    Key key;
    while (!terminal_->TakeKey(key)) terminal_->Wait(true, -1);
    EXPECT_EQ(key, want);
  }
}

// A key is taken out of the tty's queue alone: the bytes after it stay there for whoever reads
// next (a child program started on that key), Enter's CR a line feed as the tty turned it. What
// the terminal sends that is no key is taken out and dropped on the way to the key.
struct OneKeyCase {
  const char* name;
  std::string_view typed;
  Key key;
  std::string_view left;
};
const OneKeyCase kOneKeyCases[] = {
    {"PlainKey", "ws\r", {'w', 0}, "s\n"},
    {"CsiSequenceWhole", "\x1b[Bs\r", {0, 80}, "s\n"},
    {"SequenceWithModifiers", "\x1b[1;5Cxy", {0, 116}, "xy"},
    {"Ss3Sequence", "\x1bOPq", {0, 59}, "q"},
    {"AltLetter", "\x1bxw", {0, 45}, "w"},
    {"Utf8Character", "\xc3\xa9" "ab", {130, 0}, "ab"},
    {"DeviceAnswerDroppedBeforeTheKey", "\x1b[?1;2cWs\r", {'W', 0}, "s\n"},
    {"PaletteAnswerDroppedBeforeTheKey", "\x1b]4;1;rgb:aa/00/00\x07" "Ds", {'D', 0}, "s"},
    {"FocusEventDroppedBeforeTheKey", "\x1b[IzZ", {'z', 0}, "Z"},
};

class TakingOneKey : public HostTerminalTest, public ::testing::WithParamInterface<OneKeyCase> {};

TEST_P(TakingOneKey, LeavesTheBytesAfterItInTheTty) {
  const OneKeyCase& c = GetParam();
  Open("\x1b[1;1R");
  Type(c.typed);
  ASSERT_TRUE(WaitForQueued(static_cast<int>(c.typed.size())));
  Key key;
  ASSERT_TRUE(terminal_->TakeKey(key));
  EXPECT_EQ(key, c.key);
  ASSERT_EQ(Queued(), static_cast<int>(c.left.size()));
  std::string left(c.left.size(), '\0');
  ASSERT_EQ(read(slave_, left.data(), left.size()), static_cast<ssize_t>(left.size()));
  EXPECT_EQ(left, c.left);
}

INSTANTIATE_TEST_SUITE_P(Keys, TakingOneKey, ::testing::ValuesIn(kOneKeyCases),
                         [](const ::testing::TestParamInfo<OneKeyCase>& p) { return p.param.name; });

// A line typed ahead with the key that starts a child is a line to the child in its normal mode:
// the tty turned Enter's CR into the line feed the child reads lines by as it arrived. Where
// the terminal's own mode leaves CR alone, so does the raw mode, and Enter reads as 13 all the
// same.
TEST_F(HostTerminalTest, ALineTypedAheadForAChildEndsAsTheChildReadsLines) {
  for (const bool crToLineFeed : {true, false}) {
    SCOPED_TRACE(crToLineFeed ? "CR turned into a line feed" : "CR left alone");
    termios modes = found_;
    if (!crToLineFeed) modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &modes), 0);
    Open("\x1b[1;1R");
    Type("\rWs\r");
    ASSERT_TRUE(WaitForQueued(4));
    Key key;
    ASSERT_TRUE(terminal_->TakeKey(key));
    EXPECT_EQ(key, (Key{13, 28}));
    ASSERT_TRUE(terminal_->TakeKey(key));
    EXPECT_EQ(key, (Key{'W', 0}));
    terminal_->BeginChild(screen_);
    char line[8] = {};
    ASSERT_EQ(read(slave_, line, sizeof line), 2);
    EXPECT_EQ(std::string(line, 2), crToLineFeed ? "s\n" : "s\r");
    terminal_->EndChild(screen_);
    terminal_.reset();
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &found_), 0);
    Output();
  }
}

// The wait for the cursor's answer reads up to the answer and no further: keys typed before it
// are kept for the program, keys after it stay in the tty.
TEST_F(HostTerminalTest, TheCursorAnswerIsReadUpToItsEndAndNoFurther) {
  Open("ab\x1b[3;7Rcd");
  EXPECT_EQ(screen_.cursorRow, 3);
  EXPECT_EQ(Queued(), 2);
  Key key;
  ASSERT_TRUE(terminal_->TakeKey(key));
  EXPECT_EQ(key, (Key{'a', 0}));
  ASSERT_TRUE(terminal_->TakeKey(key));
  EXPECT_EQ(key, (Key{'b', 0}));
  EXPECT_EQ(Queued(), 2) << "the kept keys come first, without a read";
  ASSERT_TRUE(terminal_->TakeKey(key));
  EXPECT_EQ(key, (Key{'c', 0}));
  EXPECT_EQ(Queued(), 1);
}

TEST_F(HostTerminalTest, ALoneEscWaitsForItsTimeoutWithoutSpinning) {
  Open("\x1b[1;1R");
  Type("\x1b");
  Key key;
  int waits = 0;
  while (!terminal_->TakeKey(key)) {
    terminal_->Wait(true, -1);
    ASSERT_LT(++waits, 5) << "the wait keeps coming back: it spins";
  }
  EXPECT_EQ(key, (Key{27, 1}));
}

// The terminal gone (the window closed) while the program waits for a key: the program ends as
// on SIGHUP, instead of finding no key for ever.
// (A pseudo-terminal of its own: the fixture's master stays open in the test's own process.)
TEST(HostTerminalGone, AtAKeyWaitItEndsTheProgramAsAHangUp) {
  EXPECT_EXIT(
      {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::_Exit(5);
        constexpr std::string_view kAnswer = "\x1b[1;1R";
        if (write(master, kAnswer.data(), kAnswer.size()) != static_cast<ssize_t>(kAnswer.size())) std::_Exit(5);
        HostTerminalOptions options;
        options.inputFd = slave;
        options.outputFd = slave;
        TextScreen screen;
        std::string whyNot;
        const std::unique_ptr<Terminal> terminal = OpenTerminalOn(options, screen, whyNot);
        if (terminal == nullptr) std::_Exit(6);
        close(master);
        Key key;
        for (int waits = 0; waits < 5 && !terminal->TakeKey(key); ++waits) terminal->Wait(true, NowNs() + 1'000'000'000);
        std::_Exit(7);
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

// A lone Esc whose time-out has passed is decided as Esc before anything typed after it is read:
// the next key is not taken with it as an Alt key, and stays in the tty.
TEST_F(HostTerminalTest, ALoneEscPastItsTimeOutIsDecidedBeforeTheNextKeyIsRead) {
  Open("\x1b[1;1R");
  Type("\x1b");
  ASSERT_TRUE(WaitForQueued(1));
  Key key;
  ASSERT_FALSE(terminal_->TakeKey(key)) << "a lone Esc waits for its time-out";
  const std::int64_t pastTimeOut = NowNs() + 2 * kDefaultEscDelayNs;
  while (NowNs() < pastTimeOut) terminal_->Wait(false, pastTimeOut);
  Type("W");
  ASSERT_TRUE(WaitForQueued(1));
  ASSERT_TRUE(terminal_->TakeKey(key));
  EXPECT_EQ(key, (Key{27, 1}));
  EXPECT_EQ(Queued(), 1);
  ASSERT_TRUE(terminal_->TakeKey(key));
  EXPECT_EQ(key, (Key{'W', 0}));
}

// A wake from another thread ends a wait with no deadline, whether it comes before the wait
// begins or during it: a lost wake would leave the wait hanging (the test's time limit turns
// that into a failure). The wait takes up every wake given so far: a later wait with a deadline
// lasts until it, and keys still come in after.
TEST_F(HostTerminalTest, WaitEndsOnAWakeFromAnotherThread) {
  Open("\x1b[1;1R");
  std::thread sound([this] { terminal_->Wake(); });
  terminal_->Wait(false, -1);
  sound.join();
  Key key;
  EXPECT_FALSE(terminal_->TakeKey(key)) << "the wake is no key";
  terminal_->Wake();
  terminal_->Wake();
  terminal_->Wait(true, -1);
  const std::int64_t deadline = NowNs() + 20'000'000;
  terminal_->Wait(false, deadline);
  EXPECT_GE(NowNs(), deadline) << "a wake was left over: the wait ended before its deadline";
  Type("k");
  while (!terminal_->TakeKey(key)) terminal_->Wait(true, -1);
  EXPECT_EQ(key, (Key{'k', 0}));
}

TEST_F(HostTerminalTest, WaitSendsTheFrameFirst) {
  Open("\x1b[1;1R");
  Output();
  WriteText(1, 1, "w");
  terminal_->Wait(false, NowNs());
  // The cursor already stands at 1,1, where the terminal said it was.
  EXPECT_EQ(Output(), "\x1b[0;37;40mw");
}

TEST_F(HostTerminalTest, AChildGetsTheNormalModeAndTheProgramTheKeysTypedAfterIt) {
  Open("\x1b[5;1R");
  WriteText(1, 1, "menu");
  screen_.cursorRow = 9;
  screen_.cursorCol = 4;
  terminal_->Present(screen_);
  Output();
  terminal_->BeginChild(screen_);
  EXPECT_TRUE(SameModes(Modes(), found_));
  EXPECT_EQ(Output(), "\x1b[0m\x1b[?7h\x1b[9;4H\x1b[?25h");
  // A whole line and a part of one, typed at the child and left unread by it. (In the normal
  // mode the queue counts whole lines only.)
  Type("q\rst");
  ASSERT_TRUE(WaitForQueued(2)) << "the typed line never reached the tty";
  Key key;
  EXPECT_FALSE(terminal_->TakeKey(key)) << "while a child runs, nobody reads the terminal";
  EXPECT_EQ(Queued(), 2) << "while a child runs, nobody reads the terminal";
  terminal_->EndChild(screen_);
  const termios raw = Modes();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_FALSE(terminal_->TakeKey(key)) << "what was typed at the child was the child's";
  Type("k");
  while (!terminal_->TakeKey(key)) terminal_->Wait(true, -1);
  EXPECT_EQ(key, (Key{'k', 0}));
  Output();
  terminal_->Present(screen_);
  const std::string repaint = Output();
  EXPECT_NE(repaint.find("menu"), std::string::npos) << "everything known is painted again";
}

TEST_F(HostTerminalTest, AResizeRepaintsWhatFits) {
  Open("\x1b[1;1R");
  screen_.Clear(0x07);
  WriteText(3, 35, "0123456789");
  terminal_->Present(screen_);
  Output();
  SetSize(20, 40);
  raise(SIGWINCH);
  terminal_->Wait(false, -1);  // the note wakes the wait
  const std::string repaint = Output();
  // Every known cell again, each row cut at column 40 and no row past 20.
  EXPECT_NE(repaint.find("\x1b[3H" + std::string(34, ' ') + "012345\x1b[4H"), std::string::npos) << repaint;
  EXPECT_EQ(repaint.find("789"), std::string::npos);
  EXPECT_NE(repaint.find("\x1b[20H"), std::string::npos);
  EXPECT_EQ(repaint.find("\x1b[21H"), std::string::npos);
}

TEST_F(HostTerminalTest, AContinueSetsTheTerminalUpAgainAndRepaints) {
  Open("\x1b[1;1R");
  WriteText(4, 4, "back");
  terminal_->Present(screen_);
  Output();
  tcsetattr(slave_, TCSANOW, &found_);  // what the shell did while the program was stopped
  raise(SIGCONT);
  terminal_->Present(screen_);
  const std::string again = Output();
  EXPECT_NE(again.find("\x1b]4;0;rgb:00/00/00"), std::string::npos);
  EXPECT_NE(again.find("\x1b[?25l"), std::string::npos);
  EXPECT_NE(again.find("back"), std::string::npos);
  EXPECT_EQ(Modes().c_lflag & (ECHO | ICANON | ISIG), 0u);
}

// With no terminal set, a wait with no deadline ends on a wake given before it (a lost wake
// would hang it, and the test's time limit fails it), a deadline already passed ends a wait at
// once, and a wait takes up the wake: the next one lasts until its deadline. No key ever comes.
TEST(DetachedTerminalTest, WithNoTerminalSetWaitsEndOnAWakeAndNoKeyComes) {
  SetTerminal(nullptr);
  Terminal& none = CurrentTerminal();
  Key key;
  EXPECT_FALSE(none.TakeKey(key));
  none.Wake();
  none.Wait(true, -1);
  none.Wait(true, NowNs());
  const std::int64_t deadline = NowNs() + 20'000'000;
  none.Wait(true, deadline);
  EXPECT_GE(NowNs(), deadline) << "the wake was left over: the wait ended before its deadline";
  EXPECT_FALSE(none.TakeKey(key));
}

// The Linux console's palette sequences go to the console's own names only.
TEST(LinuxConsole, TheConsolesTermNames) {
  for (const char* term : {"linux", "linux-16color", "linux-basic", "linux-c-nc"}) EXPECT_TRUE(IsLinuxConsole(term)) << term;
  for (const char* term : {static_cast<const char*>(nullptr), "", "xterm", "linuxish", "screen.linux", "Linux", "vt100"})
    EXPECT_FALSE(IsLinuxConsole(term)) << (term ? term : "(unset)");
}

// The terminals that cannot move a cursor are refused by name, with the name in the line; every
// other name, and none, is taken as able.
TEST(TerminalType, TheNamesThatCannotShowTheScreen) {
  for (const char* term : {"dumb", "emacs", "unknown"}) {
    std::string whatIsWrong;
    EXPECT_FALSE(CanShowScreen(term, whatIsWrong)) << term;
    EXPECT_EQ(whatIsWrong, "TERM=" + std::string(term) +
                               " cannot show the screen; use an xterm-like terminal or the Linux console");
  }
  for (const char* term : {static_cast<const char*>(nullptr), "", "xterm", "xterm-256color", "linux", "vt100",
                           "screen", "eterm-color", "dumber", "DUMB"}) {
    std::string whatIsWrong;
    EXPECT_TRUE(CanShowScreen(term, whatIsWrong)) << (term ? term : "(unset)");
    EXPECT_EQ(whatIsWrong, "");
  }
}

}  // namespace
}  // namespace platform
