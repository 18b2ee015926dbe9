// The command run as a driver sees it: the environment it gets (the adapters' directory on PATH,
// the port in VKAR_COMPORT), and what the user sees when it fails.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::Milliseconds;

using e2e::kNotice;
using e2e::Screen;

// A stand-in at path that writes what it got into seen (its arguments one a line, then PATH and
// VKAR_COMPORT as it found them), then does `then`.
void WriteSeeingProgram(const std::string& path, const std::string& seen, const std::string& then = "") {
  std::ofstream(path) << "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
                      << "printf 'PATH=%s\\nVKAR_COMPORT=%s\\n' \"$PATH\" \"${VKAR_COMPORT-unset}\"; } > '"
                      << seen << "'\n"
                      << then << "\n";
  chmod(path.c_str(), 0755);
}

// A copy of build/vkar at relativeDir/vkar inside the run's directory: the program finds its
// adapters from where it stands.
std::string PlaceProgram(const e2e::VkarRun& run, const std::string& relativeDir) {
  const std::string dir = run.PathOf(relativeDir);
  std::filesystem::create_directories(dir);
  const std::string program = dir + "/vkar";
  std::filesystem::copy_file(e2e::BuiltProgram(VKAR_BUILD_DIR, "vkar"), program);
  chmod(program.c_str(), 0755);
  return program;
}

std::string TestPath() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "/usr/bin:/bin";
}

// ---------------------------------------------------------------------------------------------
// Where the adapters are found: beside an installed program (libexec/vkar, which wins over a
// drivers/ beside it), or in the source tree of a built one (drivers/).

struct LayoutCase {
  const char* name;
  const char* programDir;
  const char* adapterDir;  // the one that must be used
  const char* otherDir;    // another adapters' place that must not be used; may be null
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const LayoutCase kLayouts[] = {
    {"Installed", "usr/bin", "usr/libexec/vkar", "usr/drivers"},
    {"InstalledElsewhere", "opt/v/bin", "opt/v/libexec/vkar", nullptr},
    {"BuiltInItsSourceTree", "checkout/build", "checkout/build/drivers", "checkout/drivers"},
};

class AdapterLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(AdapterLayout, TheAdaptersDirectoryFollowsTheUsersPath) {
  const LayoutCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.UseProgram(PlaceProgram(run, c.programDir));
  std::filesystem::create_directories(run.PathOf(c.adapterDir));
  WriteSeeingProgram(run.PathOf(c.adapterDir) + "/DSZ", run.PathOf("adapter.seen"));
  if (c.otherDir != nullptr) {
    std::filesystem::create_directories(run.PathOf(c.otherDir));
    WriteSeeingProgram(run.PathOf(c.otherDir) + "/DSZ", run.PathOf("other.seen"));
  }
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  EXPECT_EQ(run.ReadFile("adapter.seen"), "port\n2\nrz\nPATH=" + run.BinPath() + ":" + TestPath() + ":" +
                                              run.PathOf(c.adapterDir) + "\nVKAR_COMPORT=2\n");
  EXPECT_FALSE(run.Exists("other.seen"));
}

INSTANTIATE_TEST_SUITE_P(Places, AdapterLayout, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& p) { return p.param.name; });

// A driver of the user's own, earlier on PATH, is the one that runs.
TEST(AdapterPath, TheUsersOwnDriverWins) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.UseProgram(PlaceProgram(run, "usr/bin"));
  std::filesystem::create_directories(run.PathOf("usr/libexec/vkar"));
  WriteSeeingProgram(run.PathOf("usr/libexec/vkar/DSZ"), run.PathOf("adapter.seen"));
  WriteSeeingProgram(run.BinPath() + "/DSZ", run.PathOf("own.seen"));
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("uz\ra.zip b.zip\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  EXPECT_EQ(run.ReadFile("own.seen"), "port\n2\nsz\na.zip\nb.zip\nPATH=" + run.BinPath() + ":" + TestPath() +
                                          ":" + run.PathOf("usr/libexec/vkar") + "\nVKAR_COMPORT=2\n");
  EXPECT_FALSE(run.Exists("adapter.seen"));
}

// Without PATH the drivers are still found: the host's standard path comes first.
TEST(AdapterPath, WithoutPathTheStandardPathThenTheAdapters) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "3\r\nNO\r\n");
  run.UseProgram(PlaceProgram(run, "checkout/build"));
  std::filesystem::create_directories(run.PathOf("checkout/build/drivers"));
  WriteSeeingProgram(run.PathOf("checkout/build/drivers/wxterm"), run.PathOf("adapter.seen"));
  e2e::SessionOptions options;
  options.unsetEnv.push_back("PATH");
  e2e::PtySession& vkar = run.Start(options);
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("w");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  const std::string seen = run.ReadFile("adapter.seen");
  const std::string tail = ":" + run.PathOf("checkout/build/drivers") + "\nVKAR_COMPORT=3\n";
  ASSERT_GT(seen.size(), tail.size()) << seen;
  EXPECT_EQ(seen.substr(seen.size() - tail.size()), tail) << seen;
  EXPECT_EQ(seen.rfind("PATH=/", 0), 0u) << seen;
  EXPECT_NE(seen.find("/bin"), seen.find(tail)) << "a standard directory before the adapters: " << seen;
}

// The port in the environment is the number as a plain text, whichever command processor runs:
// with COMSPEC the processor gets the same environment as the shell would.
struct PortCase {
  const char* name;
  const char* configuration;  // null: none, the port is typed at the error trap's question
  const char* port;
  bool comspec;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

const PortCase kPorts[] = {
    {"Two", "2\r\nNO\r\n", "2", false},
    {"NegativeTyped", nullptr, "-1", false},
    {"Fraction", "2.5\r\nNO\r\n", "2.5", false},
    {"ComspecToo", "4\r\nNO\r\n", "4", true},
};

class PortInEnvironment : public testing::TestWithParam<PortCase> {};

TEST_P(PortInEnvironment, IsThePlainNumber) {
  const PortCase& c = GetParam();
  e2e::VkarRun run;
  if (c.configuration != nullptr) run.WriteFile("vkar.cnf", c.configuration);
  run.UseProgram(PlaceProgram(run, "checkout/build"));
  std::filesystem::create_directories(run.PathOf("checkout/build/drivers"));
  e2e::SessionOptions options;
  std::string expectedArgs;
  if (c.comspec) {
    WriteSeeingProgram(run.PathOf("COMMAND.COM"), run.PathOf("seen"));
    options.setEnv.emplace_back("COMSPEC", run.PathOf("COMMAND.COM"));
    expectedArgs = "/C\nwxterm\n";
  } else {
    WriteSeeingProgram(run.BinPath() + "/wxterm", run.PathOf("seen"));
  }
  e2e::PtySession& vkar = run.Start(options);
  if (c.configuration == nullptr) {
    ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.RawOutput().find("What is your com port -->") != std::string::npos; },
                               e2e::kSlowTimeout));
    vkar.SendKeys(std::string(c.port) + "\r");
  }
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("w");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  EXPECT_EQ(run.ReadFile("seen"), expectedArgs + "PATH=" + run.BinPath() + ":" + TestPath() + ":" +
                                      run.PathOf("checkout/build/drivers") + "\nVKAR_COMPORT=" + c.port + "\n");
}

INSTANTIATE_TEST_SUITE_P(Ports, PortInEnvironment, testing::ValuesIn(kPorts),
                         [](const testing::TestParamInfo<PortCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// A transfer program that failed or was stopped is no complete transfer: what it wrote stays on
// the screen, one line below it says how it ended, a key goes on to the completion notice. A
// program that ended with 0 is followed by the notice at once, as always. The program stands
// where no adapters are, so that a missing driver is really missing.

struct FailedRunCase {
  const char* name;
  const char* driver;  // the stand-in on PATH; null: none
  const char* driverDoes;
  const char* comspecDoes;  // a command processor that does this instead; null: none
  const char* keys;
  int driverRow;        // where the driver's first words stand
  const char* written;  // what the driver wrote there (the start of it)
  int lineRow;          // where the line stands; 0: no line, the notice at once
  const char* line;
};
void PrintTo(const FailedRunCase& c, std::ostream* os) { *os << c.name; }

const FailedRunCase kFailedRuns[] = {
    {"DriverNotFound", nullptr, nullptr, nullptr, "uz\ra.zip\r", 7, "vkar: DSZ: not found on PATH", 8,
     "The transfer program ended with status 127 -- press any key"},
    {"XmodemNotFound", nullptr, nullptr, nullptr, "w", 14, "vkar: wxterm: not found on PATH", 15,
     "The transfer program ended with status 127 -- press any key"},
    {"NonZeroStatus", "DSZ", "echo 'DSZ: no carrier'; exit 3", nullptr, "dz\r", 6, "DSZ: no carrier", 7,
     "The transfer program ended with status 3 -- press any key"},
    {"StoppedWithinALine", "MLINK", "printf 'MLINK: 12%% sent'; exit 1", nullptr, "dm\r2400\r", 7,
     "MLINK: 12% sent", 8, "The transfer program ended with status 1 -- press any key"},
    // The command processor itself stopped by a signal.
    {"Signal", nullptr, nullptr, "echo 'aborted'; kill -TERM $$", "dm\r2400\r", 7, "aborted", 8,
     "The transfer program was stopped by signal SIGTERM -- press any key"},
    {"KillSignal", nullptr, nullptr, "echo 'killed'; kill -KILL $$", "dz\r", 6, "killed", 7,
     "The transfer program was stopped by signal SIGKILL -- press any key"},
    // Without COMSPEC no shell stands between: the driver's own end is seen.
    {"DriverStoppedBySignal", "MLINK", "echo 'MLINK: aborted'; kill -TERM $$", nullptr, "dm\r2400\r", 7,
     "MLINK: aborted", 8, "The transfer program was stopped by signal SIGTERM -- press any key"},
    {"ComspecStatus", nullptr, nullptr, "echo 'Bad command or file name'; exit 5", "dz\r", 6,
     "Bad command or file name", 7, "The transfer program ended with status 5 -- press any key"},
    {"StatusZero", "DSZ", "echo 'DSZ: 1 file sent'", nullptr, "dz\r", 6, "DSZ: 1 file sent", 0, nullptr},
    {"ComspecStatusZero", nullptr, nullptr, "echo 'done'", "w", 14, "done", 0, nullptr},
};

class FailedRun : public testing::TestWithParam<FailedRunCase> {};

TEST_P(FailedRun, ShowsHowItEndedBelowItsOutputThenTheNotice) {
  const FailedRunCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.UseProgram(PlaceProgram(run, "bare/bin"));
  if (c.driver != nullptr) run.AddRecordingProgram(c.driver, c.driverDoes);
  e2e::SessionOptions options;
  if (c.comspecDoes != nullptr) {
    WriteSeeingProgram(run.PathOf("COMMAND.COM"), run.PathOf("seen"), c.comspecDoes);
    options.setEnv.emplace_back("COMSPEC", run.PathOf("COMMAND.COM"));
  }
  e2e::PtySession& vkar = run.Start(options);
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys(c.keys);
  if (c.lineRow == 0) {
    ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
    EXPECT_EQ(vkar.RawOutput().find("The transfer program"), std::string::npos);
    return;
  }
  ASSERT_TRUE(vkar.WaitForText(c.lineRow, 1, c.line)) << Screen(vkar);
  EXPECT_EQ(vkar.Text(c.driverRow, 1, static_cast<int>(std::string_view(c.written).size())),
            std::string(c.written))
      << "the driver's words stay\n"
      << Screen(vkar);
  EXPECT_EQ(vkar.Cell(c.lineRow, 1).fg, 15);
  EXPECT_FALSE(vkar.Cursor().visible);
  EXPECT_EQ(vkar.RawOutput().find("TRANSFER COMPLETE"), std::string::npos);

  // The key is the line's: the notice follows, and stays until a key of its own.
  vkar.SendKeys("x");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  EXPECT_EQ(vkar.RowText(c.lineRow), std::string(80, ' ')) << "the notice clears the screen";
  vkar.SendKeys("y");
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar)) << Screen(vkar);
}

INSTANTIATE_TEST_SUITE_P(Endings, FailedRun, testing::ValuesIn(kFailedRuns),
                         [](const testing::TestParamInfo<FailedRunCase>& p) { return p.param.name; });

// The key that ends the line's wait is taken: it does not end the notice as well.
TEST(FailedRunKey, IsTakenAndTheNoticeWaitsForAnother) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.UseProgram(PlaceProgram(run, "bare/bin"));
  run.AddRecordingProgram("DSZ", "exit 2");
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(6, 1, "The transfer program ended with status 2 -- press any key")) << Screen(vkar);
  vkar.SendKeys("x");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  // A key left over would end the notice at once, and the start-up would draw the main screen
  // after its opening pause of two seconds.
  EXPECT_FALSE(e2e::WaitForMainScreen(vkar, Milliseconds{4000})) << Screen(vkar);
  EXPECT_EQ(vkar.Text(1, 1, static_cast<int>(kNotice.size())), std::string(kNotice));
}

// ---------------------------------------------------------------------------------------------
// The driver runs in a process group of its own, the terminal's foreground: the keys that raise
// signals reach it alone, a stop typed at the terminal stops the program with it, and a signal
// that ends the program is passed on to it.

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

struct InterruptCase {
  const char* name;
  const char* key;
  const char* signal;
};
void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

const InterruptCase kInterrupts[] = {
    {"CtrlC", "\x03", "INT"},
    {"CtrlBackslash", "\x1c", "QUIT"},
};

class InterruptKey : public testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptKey, ReachesTheDriverAndNotTheProgram) {
  const InterruptCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("DSZ", std::string("trap 'echo DRIVER GOT ") + c.signal + "; exit 9' " + c.signal +
                                     "\necho driver running\nread answer\necho DRIVER READ \"$answer\"");
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(6, 1, "driver running")) << Screen(vkar);
  vkar.SendKeys(c.key);
  // The terminal echoes the key (^C), then the driver's trap speaks. The shell that ran the
  // driver's line was interrupted too and says so, unless it had handed its place to the driver.
  // (The shell can end before the driver has spoken: the line follows the driver's words or
  // comes just before them.)
  const std::string line = "The transfer program was stopped by signal SIG" + std::string(c.signal);
  const std::string driversLine = "The transfer program ended with status 9";
  const std::string driverGot = std::string("DRIVER GOT ") + c.signal;
  auto rowWith = [&](const std::string& text) {
    for (int row = 1; row <= 25; ++row)
      if (vkar.RowText(row).find(text) != std::string::npos) return row;
    return 0;
  };
  ASSERT_TRUE(vkar.WaitUntil([&] { return rowWith(driverGot) > 0 && (rowWith(line) > 0 || rowWith(driversLine) > 0); }))
      << Screen(vkar);
  EXPECT_GE(rowWith(driverGot), 7) << Screen(vkar);
  EXPECT_GE(std::max(rowWith(line), rowWith(driversLine)), 7) << Screen(vkar);
  vkar.SendKeys("x");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
}

INSTANTIATE_TEST_SUITE_P(Keys, InterruptKey, testing::ValuesIn(kInterrupts),
                         [](const testing::TestParamInfo<InterruptCase>& p) { return p.param.name; });

// Ctrl-Z stops the driver, and the program with it, as one job; continued, the driver has the
// terminal again and reads what is typed.
TEST(StopKey, StopsTheDriverAndTheProgramAndBothGoOn) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("DSZ", "echo driver running\nread answer\necho DRIVER READ \"$answer\"");
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(6, 1, "driver running")) << Screen(vkar);
  vkar.SendKeys("\x1a");
  ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.Stopped(); })) << "the program never stopped";
  vkar.Signal(SIGCONT);
  ASSERT_TRUE(vkar.WaitUntil([&] { return !vkar.Stopped(); }));
  vkar.SendKeys("hello\r");
  ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.RawOutput().find("DRIVER READ hello") != std::string::npos; }))
      << Screen(vkar);
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
}

// The processes of a process group, found through /proc.
std::vector<pid_t> GroupMembers(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // pid (comm) state ppid pgrp ...: the name may hold anything, so the fields after it count.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    pid_t pgrp = 0;
    if (fields >> state >> parent >> pgrp && pgrp == group) members.push_back(std::stoi(name));
  }
  return members;
}

enum class DriverDoes { CleansUpAndEnds, IgnoresIt };

struct EndingCase {
  const char* name;
  int signal;
  const char* trapName;
  DriverDoes driver;
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

const EndingCase kEndings[] = {
    {"Term", SIGTERM, "TERM", DriverDoes::CleansUpAndEnds},
    {"HangUp", SIGHUP, "HUP", DriverDoes::CleansUpAndEnds},
    {"TermIgnoredByTheDriver", SIGTERM, "TERM", DriverDoes::IgnoresIt},
    {"HangUpIgnoredByTheDriver", SIGHUP, "HUP", DriverDoes::IgnoresIt},
    {"User1", SIGUSR1, "USR1", DriverDoes::CleansUpAndEnds},
    {"Alarm", SIGALRM, "ALRM", DriverDoes::CleansUpAndEnds},
    {"BrokenPipe", SIGPIPE, "PIPE", DriverDoes::CleansUpAndEnds},
    {"InterruptFromOutside", SIGINT, "INT", DriverDoes::CleansUpAndEnds},
    {"QuitFromOutsideIgnoredByTheDriver", SIGQUIT, "QUIT", DriverDoes::IgnoresIt},
};

class EndingWhileADriverRuns : public testing::TestWithParam<EndingCase> {};

// Every signal that ends the program goes to the driver and everything it started; the program
// waits for them to end (killing what will not), then gives the terminal back and ends by the
// signal. Nothing of the driver's is left running.
TEST_P(EndingWhileADriverRuns, IsPassedOnToTheDriversGroupWhichEndsFirst) {
  const EndingCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  const std::string trapName = c.trapName;
  const std::string trap =
      c.driver == DriverDoes::CleansUpAndEnds
          ? "trap 'echo DRIVER GOT " + trapName + "; sleep 0.3; echo done > \"" + run.PathOf("cleaned") +
                "\"; exit 0' " + trapName
          : "trap '' " + trapName;
  // The driver waits in a child of its own, as a real one waits for the line, and tells its pid.
  // It says it is running once that child is there: the child is forked into the driver's group
  // before the line is written, so the group the test counts below is whole when it shows.
  run.AddRecordingProgram("DSZ", trap + "\nprintf '%s' $$ > '" + run.PathOf("driver-pid") +
                                     "'\nsleep 60 &\necho driver running\nwait $!\nwait $!");
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(6, 1, "driver running")) << Screen(vkar);
  const pid_t driver = std::stoi(run.ReadFile("driver-pid"));
  const pid_t driverGroup = getpgid(driver);
  ASSERT_GT(driverGroup, 0);
  EXPECT_NE(driverGroup, getpgid(vkar.Pid())) << "the driver runs in a group of its own";
  ASSERT_GE(GroupMembers(driverGroup).size(), 2u) << "the driver and its child";

  vkar.Signal(c.signal);
  const e2e::ExitStatus status = vkar.WaitExit(Milliseconds{10000});
  ASSERT_TRUE(status.finished) << "the program must not wait for a driver that does not end";
  EXPECT_TRUE(status.signaled);
  EXPECT_EQ(status.signal, c.signal);
  EXPECT_EQ(GroupMembers(driverGroup), std::vector<pid_t>{}) << "nothing of the driver's runs on";
  if (c.driver == DriverDoes::CleansUpAndEnds) {
    EXPECT_NE(vkar.RawOutput().find("DRIVER GOT " + trapName), std::string::npos) << "the driver never got it";
    EXPECT_EQ(run.ReadFile("cleaned"), "done\n") << "the driver's clean-up ran to its end first";
  }
  EXPECT_NE(vkar.RawOutput().find("\x1b]104"), std::string::npos) << "the terminal is given back";
  EXPECT_TRUE(SameModes(vkar.Modes(), vkar.FoundModes())) << "the terminal is given back as found";
  EXPECT_TRUE(vkar.Cursor().visible);
  kill(-driverGroup, SIGKILL);  // only if the test failed: the terminal can close
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingWhileADriverRuns, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<EndingCase>& p) { return p.param.name; });

}  // namespace
