// Signals from outside and faults, end to end on build/vkar: every signal whose default action
// ends a process, at each kind of wait the program has, gives the terminal back exactly as found
// and then ends the program by that same signal; a fault in a sound thread does the same, and so
// does a thread that runs out of stack; a signal while a command file is half made leaves no
// part of it behind; a stop that the kernel drops leaves the program in charge of the terminal;
// a write past the file-size limit is the full disk it is.

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::PtySession;
using e2e::SpeakerChange;

using e2e::kNotice;
// What gives the screen back: colours, scroll region, autowrap, the terminal's own palette;
// then the cursor is placed and shown.
constexpr std::string_view kGiveBack = "\x1b[0m\x1b[r\x1b[?7h\x1b]104\x1b\\";
constexpr std::string_view kPaletteLoad = "\x1b]4;0;rgb:00/00/00";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// The modes as `stty -g` shows them: the four flag words and every control character.
std::string SttyG(const termios& modes) {
  char text[32];
  std::snprintf(text, sizeof text, "%x:%x:%x:%x", modes.c_iflag, modes.c_oflag, modes.c_cflag, modes.c_lflag);
  std::string shown = text;
  for (const cc_t c : modes.c_cc) {
    std::snprintf(text, sizeof text, ":%x", c);
    shown += text;
  }
  return shown;
}

// A user's own modes, not the pty's defaults: giving back "a sane terminal" instead of the
// terminal as found would show.
termios UsersModes() {
  termios modes{};
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &modes);
    close(master);
    close(slave);
  }
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  modes.c_iflag |= IXANY;
  modes.c_cc[VERASE] = 8;
  return modes;
}

// The terminal as it was before the program: the same modes, and the give-back sent after the
// last palette load, ending with the cursor shown.
void ExpectGivenBackAsFound(const PtySession& vkar) {
  EXPECT_EQ(SttyG(vkar.Modes()), SttyG(vkar.FoundModes()));
  const std::string raw = vkar.RawOutput();
  const auto loaded = raw.rfind(kPaletteLoad);
  const auto givenBack = raw.rfind(kGiveBack);
  ASSERT_NE(loaded, std::string::npos);
  ASSERT_NE(givenBack, std::string::npos) << "the give-back was never sent";
  EXPECT_LT(loaded, givenBack);
  ASSERT_GE(raw.size(), kShowCursor.size());
  EXPECT_EQ(raw.substr(raw.size() - kShowCursor.size()), kShowCursor) << "the cursor is shown last";
  EXPECT_TRUE(vkar.Cursor().visible);
}

bool HymnSounding(const std::vector<SpeakerChange>& log) {
  for (const SpeakerChange& change : log)
    if (change.divisor != 0 && change.divisor != 36) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// The places the program waits in: the main menu's key loop, the line editor of a submenu (a
// character typed, the cursor shown), and the completion notice while the hymn plays (the tick
// thread running).

struct Place {
  const char* name;
  void (*reach)(e2e::VkarRun& run, PtySession& vkar);
};
void PrintTo(const Place& place, std::ostream* os) { *os << place.name; }

void AtMainMenu(e2e::VkarRun&, PtySession& vkar) { ASSERT_TRUE(e2e::WaitForMainScreen(vkar)); }
void InLineEditor(e2e::VkarRun&, PtySession& vkar) {
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("uz");
  ASSERT_TRUE(vkar.WaitForText(5, 1, "Choice -->z", e2e::kSlowTimeout));
  ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.Cursor().visible; }));
}

void AtNoticeWithHymn(e2e::VkarRun& run, PtySession& vkar) {
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("w");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, e2e::kSlowTimeout));
  ASSERT_TRUE(run.WaitForSound(HymnSounding, e2e::kSlowTimeout)) << "the hymn never started";
}

const Place kPlaces[] = {
    {"MainMenu", AtMainMenu},
    {"LineEditor", InLineEditor},
    {"NoticeWithHymn", AtNoticeWithHymn},
};

// A run with port 2 and the sound option "NO" (no opening pause), its modes the user's own.
PtySession& StartRun(e2e::VkarRun& run, const termios& modes, e2e::SessionOptions options = {}) {
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("wxterm");
  options.modes = &modes;
  return run.Start(std::move(options));
}

struct EndingSignal {
  const char* name;
  int sig;
};
void PrintTo(const EndingSignal& s, std::ostream* os) { *os << s.name; }

// Every signal whose default action ends the process: the faults, the terminal's and the job
// control's, and the ones only another program sends.
const EndingSignal kEndingSignals[] = {
    {"SIGINT", SIGINT},       {"SIGTERM", SIGTERM},     {"SIGHUP", SIGHUP},       {"SIGQUIT", SIGQUIT},
    {"SIGSEGV", SIGSEGV},     {"SIGABRT", SIGABRT},     {"SIGBUS", SIGBUS},       {"SIGFPE", SIGFPE},
    {"SIGILL", SIGILL},       {"SIGPIPE", SIGPIPE},     {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
    {"SIGALRM", SIGALRM},     {"SIGXCPU", SIGXCPU},     {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
    {"SIGSYS", SIGSYS},       {"SIGTRAP", SIGTRAP},     {"SIGPWR", SIGPWR},       {"SIGSTKFLT", SIGSTKFLT},
    {"SIGIO", SIGIO},         {"SIGRTMIN", 0},          {"SIGRTMAX", -1},
};

// The real-time signals are numbers known only at run time.
int SignalNumber(const EndingSignal& s) { return s.sig == 0 ? SIGRTMIN : s.sig == -1 ? SIGRTMAX : s.sig; }

class SignalMatrix : public testing::TestWithParam<std::tuple<EndingSignal, Place>> {};

TEST_P(SignalMatrix, GivesTheTerminalBackAsFoundAndEndsByTheSignal) {
  const auto& [ending, place] = GetParam();
  const int sig = SignalNumber(ending);
  const termios modes = UsersModes();
  e2e::VkarRun run;
  PtySession& vkar = StartRun(run, modes);
  place.reach(run, vkar);
  if (HasFatalFailure()) return;
  vkar.Signal(sig);
  const e2e::ExitStatus status = vkar.WaitExit(e2e::kSlowTimeout);
  ASSERT_TRUE(status.finished) << "still running after " << ending.name;
  EXPECT_TRUE(status.signaled) << "exit code " << status.code;
  EXPECT_EQ(status.signal, sig);
  ExpectGivenBackAsFound(vkar);
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, SignalMatrix,
                         testing::Combine(testing::ValuesIn(kEndingSignals), testing::ValuesIn(kPlaces)),
                         [](const testing::TestParamInfo<std::tuple<EndingSignal, Place>>& p) {
                           return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
                         });

// ---------------------------------------------------------------------------------------------
// A fault in a sound thread. The thread is found by its name and given the fault's signal, as
// the kernel would give it to the thread whose instruction faulted.

struct ThreadFault {
  const char* name;
  const char* thread;
  const char* sound;  // the VKAR_SOUND of the run; null: the log
  int sig;
};
void PrintTo(const ThreadFault& c, std::ostream* os) { *os << c.name; }

const ThreadFault kThreadFaults[] = {
    {"TickThreadSegv", "vkar-ticks", nullptr, SIGSEGV},
    {"TickThreadBus", "vkar-ticks", nullptr, SIGBUS},
    {"TickThreadFpe", "vkar-ticks", nullptr, SIGFPE},
    {"TickThreadIll", "vkar-ticks", nullptr, SIGILL},
    {"AudioStreamSegv", "vkar-audio", "wav", SIGSEGV},
    {"AudioStreamFpe", "vkar-audio", "wav", SIGFPE},
};

// The thread of the process with that name, or -1.
pid_t ThreadNamed(pid_t pid, const std::string& name) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(entry.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    if (comm == name) return static_cast<pid_t>(std::stol(entry.path().filename().string()));
  }
  return -1;
}

class SoundThreadFault : public testing::TestWithParam<ThreadFault> {};

TEST_P(SoundThreadFault, GivesTheTerminalBackAndEndsByTheFault) {
  const ThreadFault& c = GetParam();
  const termios modes = UsersModes();
  e2e::VkarRun run;
  e2e::SessionOptions options;
  if (c.sound != nullptr) options.setEnv.emplace_back("VKAR_SOUND", "wav:" + run.PathOf("hymn.wav"));
  PtySession& vkar = StartRun(run, modes, options);
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("w");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, e2e::kSlowTimeout));
  pid_t thread = -1;
  ASSERT_TRUE(vkar.WaitUntil([&] { return (thread = ThreadNamed(vkar.Pid(), c.thread)) > 0; }, e2e::kSlowTimeout))
      << "no thread " << c.thread;
  ASSERT_EQ(syscall(SYS_tgkill, vkar.Pid(), thread, c.sig), 0);
  const e2e::ExitStatus status = vkar.WaitExit(e2e::kSlowTimeout);
  ASSERT_TRUE(status.finished) << "the fault never ended the program";
  EXPECT_TRUE(status.signaled);
  EXPECT_EQ(status.signal, c.sig);
  ExpectGivenBackAsFound(vkar);
}

INSTANTIATE_TEST_SUITE_P(Faults, SoundThreadFault, testing::ValuesIn(kThreadFaults),
                         [](const testing::TestParamInfo<ThreadFault>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// Faults and signals at places no test can reach from outside by timing, made to happen there by
// a library preloaded into the program for the test (see shims/fault_shim.cpp).

// The options that preload it with what it is to do; a sanitizer's runtime, which wants to be
// loaded first, is told to let it be.
e2e::SessionOptions WithFault(const std::string& fault, e2e::SessionOptions options = {}) {
  options.setEnv.emplace_back("LD_PRELOAD", VKAR_FAULT_SHIM);
  options.setEnv.emplace_back("VKAR_TEST_FAULT", fault);
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.setEnv.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
  return options;
}

// A thread that runs out of stack faults where no stack is left for a handler: on a stack of
// its own the handler still gives the terminal back, and the program ends by the fault.
struct Overflow {
  const char* name;
  const char* fault;
  const char* sound;  // the VKAR_SOUND of the run; null: the log
  const char* keys;   // what makes the thread reach the place
};
void PrintTo(const Overflow& c, std::ostream* os) { *os << c.name; }

const Overflow kOverflows[] = {
    {"MainThreadWritingTheCommandFile", "overflow-in-fsync", nullptr, "dz\r"},
    {"TickThread", "overflow-in-clock:vkar-ticks", nullptr, "w"},
    {"AudioStream", "overflow-in-clock:vkar-audio", "wav", "w"},
};

class StackOverflow : public testing::TestWithParam<Overflow> {};

TEST_P(StackOverflow, GivesTheTerminalBackAndEndsByTheFault) {
  const Overflow& c = GetParam();
  const termios modes = UsersModes();
  e2e::VkarRun run;
  e2e::SessionOptions options = WithFault(c.fault);
  if (c.sound != nullptr) options.setEnv.emplace_back("VKAR_SOUND", "wav:" + run.PathOf("hymn.wav"));
  PtySession& vkar = StartRun(run, modes, options);
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys(c.keys);
  const e2e::ExitStatus status = vkar.WaitExit(e2e::kSlowTimeout);
  ASSERT_TRUE(status.finished) << "the overflow never ended the program";
  EXPECT_TRUE(status.signaled) << "exit code " << status.code;
  EXPECT_EQ(status.signal, SIGSEGV);
  ExpectGivenBackAsFound(vkar);
}

INSTANTIATE_TEST_SUITE_P(Threads, StackOverflow, testing::ValuesIn(kOverflows),
                         [](const testing::TestParamInfo<Overflow>& p) { return p.param.name; });

// Ended after the command file's bytes are written and before the file takes its name: the new
// file goes with the program, and an earlier file of the name stands as it was.
TEST(CommandFileEndToEnd, AnEndingSignalBeforeTheRenameLeavesNoHalfMadeFile) {
  const termios modes = UsersModes();
  e2e::VkarRun run;
  run.WriteFile("send.bat", "the earlier line\r\n");
  run.WriteFile("rec.bat", "the earlier line\r\n");
  PtySession& vkar = StartRun(run, modes, WithFault("term-in-fsync"));
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("dz\r");
  const e2e::ExitStatus status = vkar.WaitExit(e2e::kSlowTimeout);
  ASSERT_TRUE(status.finished);
  EXPECT_TRUE(status.signaled) << "exit code " << status.code;
  EXPECT_EQ(status.signal, SIGTERM);
  ExpectGivenBackAsFound(vkar);
  std::vector<std::string> hidden;
  for (const auto& entry : std::filesystem::directory_iterator(run.Dir()))
    if (entry.path().filename().string().starts_with(".")) hidden.push_back(entry.path().filename().string());
  EXPECT_EQ(hidden, std::vector<std::string>{}) << "a new file was left behind";
  EXPECT_EQ(run.ReadFile("send.bat"), "the earlier line\r\n");
  EXPECT_EQ(run.ReadFile("rec.bat"), "the earlier line\r\n");
}

// ---------------------------------------------------------------------------------------------
// A stop from outside when the program's process group is orphaned: the kernel drops it, so no
// continue follows. The program takes the terminal back at once and paints everything again.

TEST(OrphanedStopEndToEnd, TheProgramTakesTheTerminalBackAndRepaints) {
  const termios modes = UsersModes();
  e2e::VkarRun run;
  e2e::SessionOptions options;
  options.orphanedGroup = true;
  PtySession& vkar = StartRun(run, modes, options);
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  ASSERT_TRUE(vkar.WaitForQuiet(e2e::Milliseconds(100)));
  const std::size_t before = vkar.OutputSize();
  vkar.FeedEmulator("\x1b[2J");  // whatever another program wrote meanwhile
  vkar.Signal(SIGTSTP);
  ASSERT_TRUE(vkar.WaitUntil([&] {
    return vkar.Text(13, 25, static_cast<int>(e2e::kMainTitle.size())) == e2e::kMainTitle && !vkar.Cursor().visible &&
           (vkar.Modes().c_lflag & (ICANON | ECHO)) == 0;
  })) << "the terminal was left in its normal mode";
  EXPECT_EQ(vkar.Stops(), 0) << "the kernel stops no orphaned process group";
  EXPECT_NE(vkar.RawOutput().find(kGiveBack, before), std::string::npos) << "the stop gave the terminal back first";
  vkar.SendKeys("r");
  e2e::ExpectExitZero(vkar);
  ExpectGivenBackAsFound(vkar);
}

// ---------------------------------------------------------------------------------------------
// A write past the file-size limit fails as a full disk does: error 61 in the error notice, the
// terminal kept until the key that ends the program.

TEST(FileSizeLimitEndToEnd, WritingTheCommandFileIsTheFullDiskError) {
  const termios modes = UsersModes();
  e2e::VkarRun run;
  e2e::SessionOptions options;
  // Less than the command file's one line (and not 0, where ThreadSanitizer's own start-up
  // would meet the limit first).
  options.fileSizeLimit = 4;
  options.setEnv.emplace_back("VKAR_SOUND", "none");
  PtySession& vkar = StartRun(run, modes, options);
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(8, 1, "The Error's Number is: 61 ", e2e::kSlowTimeout)) << vkar.RowText(8);
  EXPECT_EQ(vkar.Text(6, 1, 52), "Uh, oh!  Looks like a stupid error just popped up!!!");
  EXPECT_EQ(vkar.Modes().c_lflag & (ICANON | ECHO), 0u) << "the terminal is still the program's";
  EXPECT_FALSE(vkar.Cursor().visible);
  vkar.SendKeys("x");
  e2e::ExpectExitZero(vkar);
  ExpectGivenBackAsFound(vkar);
}

}  // namespace
