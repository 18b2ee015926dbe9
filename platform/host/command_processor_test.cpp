#include "platform/host/command_processor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/files.h"
#include "platform/testing/temp_dir_fixture.h"

namespace platform {
namespace {

using Runs = std::vector<std::vector<std::string>>;

// Each test runs in a fresh directory of its own, entered for the test and left afterwards, with
// PATH put back as it was.
class CommandTest : public TempDirTest {
 protected:
  CommandTest() : TempDirTest("vkar-command-") {}

  void SetUp() override {
    const char* path = std::getenv("PATH");
    hadPath_ = path != nullptr;
    if (hadPath_) savedPath_ = path;
    TempDirTest::SetUp();
  }
  void TearDown() override {
    if (hadPath_)
      setenv("PATH", savedPath_.c_str(), 1);
    else
      unsetenv("PATH");
    TempDirTest::TearDown();
  }

  // The file written with the given permissions.
  static void WriteBytes(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    TempDirTest::WriteBytes(name, bytes);
    chmod(name.c_str(), mode);
  }

  // A stand-in program that appends "run" and then each of its arguments, one a line, to
  // argv.txt in the test's directory: a stray CR in an argument shows as a CR before the LF.
  void WriteRecorder(const std::string& name) const {
    WriteBytes(name,
               "#!/bin/sh\n"
               "{ printf 'run\\n'; for arg in \"$@\"; do printf '%s\\n' \"$arg\"; done; } >> '" +
                   directory_ + "/argv.txt'\n",
               0755);
  }
  // Puts bin/ of the test's directory in front of PATH and a recorder named program in it.
  void InstallDriver(const std::string& program) const {
    mkdir("bin", 0777);
    WriteRecorder("bin/" + program);
    setenv("PATH", (directory_ + "/bin:" + savedPath_).c_str(), 1);
  }
  static void RunAll(const CommandPlan& plan) {
    ASSERT_EQ(plan.errorNumber, 0);
    for (const auto& argv : plan.runs) ASSERT_EQ(RunAndWait(argv).errorNumber, 0);
  }

 private:
  std::string savedPath_;
  bool hadPath_ = false;
};

TEST_F(CommandTest, ComspecIsTheProcessorWithSlashCAndTheTextUnchanged) {
  WriteBytes("send.bat", "DSZ port 2 sz a.zip\r\n");
  struct Case {
    const char* comspec;
    const char* text;
    const char* processor;
  };
  const Case cases[] = {
      {"C:\\COMMAND.COM", "send.bat", "C:\\COMMAND.COM"},
      {"   /usr/bin/command", "Send.Bat", "/usr/bin/command"},
      {"\t /usr/bin/command  ", "  wxterm ", "/usr/bin/command  "},
      {" x", "", "x"},
  };
  for (const Case& c : cases) {
    const CommandPlan plan = PlanCommand(c.text, c.comspec);
    EXPECT_EQ(plan.errorNumber, 0);
    EXPECT_EQ(plan.runs, (Runs{{c.processor, "/C", c.text}})) << c.comspec;
  }
  EXPECT_EQ(ReadBytes("send.bat"), "DSZ port 2 sz a.zip\r\n");
}

TEST_F(CommandTest, WithoutComspecAPlainTextRunsThroughTheShell) {
  WriteBytes("notes.txt", "x\r\n");
  WriteBytes("bat", "x\r\n");
  ASSERT_EQ(mkdir("dir.bat", 0777), 0);
  ASSERT_EQ(symlink("missing-target.bat", "dangling.bat"), 0);
  const char* const blankComspecs[] = {nullptr, "", "   ", " \t "};
  // None of these names a batch file of the directory: no file, not a .bat, a directory, a
  // link to nothing, a path.
  const char* const texts[] = {"wxterm",  "send.bat",     " rec.bat ",    "notes.txt", "bat",
                               "dir.bat", "dangling.bat", "sub/send.bat", ".bat"};
  for (const char* comspec : blankComspecs)
    for (const char* text : texts) {
      const CommandPlan plan = PlanCommand(text, comspec);
      EXPECT_EQ(plan.errorNumber, 0);
      EXPECT_EQ(plan.runs, (Runs{{"/bin/sh", "-c", text}}))
          << "text '" << text << "' comspec '" << (comspec ? comspec : "(unset)") << "'";
    }
}

TEST_F(CommandTest, BatchFileIsReadLineByLineWithoutItsLineEnds) {
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF", "DSZ port 2 rz\r\n", {"DSZ port 2 rz"}},
      {"LF", "DSZ port 2 rz\n", {"DSZ port 2 rz"}},
      {"no line end", "DSZ port 2 rz", {"DSZ port 2 rz"}},
      {"lone CR at the end", "DSZ port 2 rz\r", {"DSZ port 2 rz"}},
      {"several",
       "MLINK PORT 2 SPEED 2400 RM\r\nDSZ port 2 rz\nwxterm\r\n",
       {"MLINK PORT 2 SPEED 2400 RM", "DSZ port 2 rz", "wxterm"}},
      {"empty lines",
       "\r\n\nDSZ port 2 rz\r\n\r\n\n\r\nwxterm\r\n\r\n",
       {"DSZ port 2 rz", "wxterm"}},
      {"Ctrl-Z ends the file", "DSZ port 2 rz\r\n\x1awxterm\r\n", {"DSZ port 2 rz"}},
      {"Ctrl-Z within a line", "DSZ port 2 rz\x1a\r\nwxterm\r\n", {"DSZ port 2 rz"}},
      {"CR then Ctrl-Z", "DSZ port 2 rz\r\x1a", {"DSZ port 2 rz"}},
      {"only Ctrl-Z", "\x1a", {}},
      {"empty file", "", {}},
      {"blanks are kept", "  DSZ port 2 sz  a.zip \r\n", {"  DSZ port 2 sz  a.zip "}},
  };
  for (const Case& c : cases) {
    WriteBytes("rec.bat", c.bytes);
    const CommandPlan plan = PlanCommand("rec.bat", nullptr);
    Runs expected;
    for (const std::string& line : c.lines) expected.push_back({"/bin/sh", "-c", line});
    EXPECT_EQ(plan.errorNumber, 0) << c.label;
    EXPECT_EQ(plan.runs, expected) << c.label;
    EXPECT_EQ(ReadBytes("rec.bat"), c.bytes) << c.label << ": the file must stay as written";
  }
}

TEST_F(CommandTest, WrittenBatchBytesAreRunAndTheDiskIsNotRead) {
  // What the disk holds now is someone else's: the lines run are the ones the program wrote.
  WriteBytes("rec.bat", "rm -rf everything\r\n");
  const std::string written = "DSZ port 2 rz\r\nwxterm\n";
  const CommandPlan plan = PlanCommand("rec.bat", nullptr, &written);
  EXPECT_EQ(plan.errorNumber, 0);
  EXPECT_EQ(plan.runs, (Runs{{"/bin/sh", "-c", "DSZ port 2 rz"}, {"/bin/sh", "-c", "wxterm"}}));
  // Nothing on the disk at all, or no file that could be read: the same.
  ASSERT_EQ(unlink("rec.bat"), 0);
  EXPECT_EQ(PlanCommand("rec.bat", nullptr, &written).runs, plan.runs);
  ASSERT_EQ(mkfifo("rec.bat", 0666), 0);
  EXPECT_EQ(PlanCommand("rec.bat", nullptr, &written).runs, plan.runs);
  // With COMSPEC the command processor reads the file itself.
  EXPECT_EQ(PlanCommand("rec.bat", "COMMAND.COM", &written).runs, (Runs{{"COMMAND.COM", "/C", "rec.bat"}}));
}

TEST_F(CommandTest, BatchFileIsFoundByItsNameWithinBlanksAndAnyCaseOfBat) {
  WriteBytes("send.bat", "DSZ port 2 sz a.zip\r\n");
  WriteBytes("REC.BAT", "DSZ port 2 rz\r\n");
  WriteBytes("go.Bat", "wxterm\r\n");
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"send.bat", "DSZ port 2 sz a.zip"},
      {"  send.bat\t ", "DSZ port 2 sz a.zip"},
      {"REC.BAT", "DSZ port 2 rz"},
      {"go.Bat", "wxterm"},
  };
  for (const Case& c : cases) {
    const CommandPlan plan = PlanCommand(c.text, nullptr);
    EXPECT_EQ(plan.errorNumber, 0);
    EXPECT_EQ(plan.runs, (Runs{{"/bin/sh", "-c", c.line}})) << c.text;
  }
}

TEST_F(CommandTest, UnreadableBatchFileGivesItsErrorNumber) {
  WriteBytes("send.bat", "DSZ port 2 sz a.zip\r\n", 0000);
  ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);
  const int result = AsOrdinaryUser([] {
    const CommandPlan plan = PlanCommand("send.bat", nullptr);
    return plan.runs.empty() ? plan.errorNumber : 100;
  });
  if (result == -1) GTEST_SKIP() << "running as root and cannot become an ordinary user";
  EXPECT_EQ(result, 75);
}

TEST_F(CommandTest, DriverGetsTheBatchLinesWordsWithoutCR) {
  InstallDriver("DSZ");
  WriteBytes("rec.bat", "DSZ port 2 rz\r\n");
  RunAll(PlanCommand("rec.bat", nullptr));
  EXPECT_EQ(ReadBytes("argv.txt"), "run\nport\n2\nrz\n");
  EXPECT_EQ(ReadBytes("rec.bat"), "DSZ port 2 rz\r\n");
}

TEST_F(CommandTest, EveryLineOfTheBatchFileRunsInOrder) {
  InstallDriver("MLINK");
  WriteBytes("send.bat", "MLINK PORT 2 SPEED 2400 SM a.zip b.zip\r\n\r\nMLINK PORT-1 SPEED 0 RM\n");
  RunAll(PlanCommand("send.bat", nullptr));
  EXPECT_EQ(ReadBytes("argv.txt"),
            "run\nPORT\n2\nSPEED\n2400\nSM\na.zip\nb.zip\n"
            "run\nPORT-1\nSPEED\n0\nRM\n");
}

TEST_F(CommandTest, ComspecProcessorGetsSlashCAndTheCommandText) {
  WriteRecorder("command.sh");
  WriteBytes("send.bat", "DSZ port 2 sz a.zip\r\n");
  RunAll(PlanCommand("send.bat", ("  " + directory_ + "/command.sh").c_str()));
  EXPECT_EQ(ReadBytes("argv.txt"), "run\n/C\nsend.bat\n");
}

TEST_F(CommandTest, ArgumentsArriveExactly) {
  WriteRecorder("record.sh");
  const std::vector<std::string> argv = {"./record.sh", "port", " 2 ", "", "a b", "x\ty", "*"};
  ASSERT_EQ(RunAndWait(argv).errorNumber, 0);
  EXPECT_EQ(ReadBytes("argv.txt"), "run\nport\n 2 \n\na b\nx\ty\n*\n");
}

TEST_F(CommandTest, WaitsForTheEndAndTellsHowItEnded) {
  struct Case {
    const char* script;
    int exitStatus;
    int signal;
  };
  const Case cases[] = {
      {"sleep 0.2; printf done > marker", 0, 0},
      {"printf done > marker; exit 7", 7, 0},
      {"printf done > marker; exit 255", 255, 0},
      {"printf done > marker; kill -TERM $$", 0, SIGTERM},
      {"printf done > marker; kill -KILL $$", 0, SIGKILL},
  };
  for (const Case& c : cases) {
    unlink("marker");
    const RunOutcome outcome = RunAndWait({"/bin/sh", "-c", c.script});
    EXPECT_EQ(outcome.errorNumber, 0) << c.script;
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << c.script;
    EXPECT_EQ(outcome.signal, c.signal) << c.script;
    EXPECT_EQ(outcome.Failed(), c.exitStatus != 0 || c.signal != 0) << c.script;
    EXPECT_EQ(ReadBytes("marker"), "done") << c.script;
  }
}

volatile sig_atomic_t g_interrupts = 0;
void CountInterrupt(int) { g_interrupts = g_interrupts + 1; }

TEST_F(CommandTest, InterruptsGoToTheChildNotToTheWaitingProgram) {
  struct sigaction counting {};
  counting.sa_handler = CountInterrupt;
  sigemptyset(&counting.sa_mask);
  struct sigaction oldInt {};
  struct sigaction oldQuit {};
  ASSERT_EQ(sigaction(SIGINT, &counting, &oldInt), 0);
  ASSERT_EQ(sigaction(SIGQUIT, &counting, &oldQuit), 0);
  g_interrupts = 0;

  const int result =
      RunAndWait({"/bin/sh", "-c", "kill -INT $PPID; kill -QUIT $PPID; printf done > marker"}).errorNumber;
  const int duringWait = g_interrupts;
  struct sigaction afterInt {};
  struct sigaction afterQuit {};
  sigaction(SIGINT, nullptr, &afterInt);
  sigaction(SIGQUIT, nullptr, &afterQuit);
  raise(SIGINT);
  const int afterRaise = g_interrupts;

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadBytes("marker"), "done");
  EXPECT_EQ(duringWait, 0);
  EXPECT_EQ(afterInt.sa_handler, &CountInterrupt);
  EXPECT_EQ(afterQuit.sa_handler, &CountInterrupt);
  EXPECT_EQ(afterRaise, 1);
}

// The mask of signals on one line of /proc/PID/status, as written there in hex.
unsigned long long StatusMask(const std::string& status, const std::string& field) {
  const std::size_t at = status.find(field + ":");
  if (at == std::string::npos) return ~0ULL;
  return std::strtoull(status.c_str() + at + field.size() + 1, nullptr, 16);
}

bool MaskHas(unsigned long long mask, int signal) { return (mask >> (signal - 1)) & 1ULL; }

TEST_F(CommandTest, ChildStartsWithDefaultSignalsAndNothingBlocked) {
  const int ignoredHere[] = {SIGPIPE, SIGHUP, SIGTERM, SIGTSTP, SIGTTOU, SIGWINCH, SIGUSR1};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction saved[std::size(ignoredHere)];
  for (std::size_t i = 0; i < std::size(ignoredHere); ++i)
    ASSERT_EQ(sigaction(ignoredHere[i], &ignore, &saved[i]), 0);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigaddset(&blocked, SIGALRM);
  sigset_t savedMask;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &savedMask), 0);

  // exec: the program that reads the status is the one started, not a shell that blocks signals
  // for a moment around a child of its own.
  const int result = RunAndWait({"/bin/sh", "-c", "exec cat /proc/self/status > status.txt"}).errorNumber;

  pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
  for (std::size_t i = 0; i < std::size(ignoredHere); ++i)
    sigaction(ignoredHere[i], &saved[i], nullptr);
  ASSERT_EQ(result, 0);
  const std::string status = ReadBytes("status.txt");
  const unsigned long long ignoredThere = StatusMask(status, "SigIgn");
  for (const int signal : ignoredHere)
    EXPECT_FALSE(MaskHas(ignoredThere, signal)) << "signal " << signal;
  EXPECT_FALSE(MaskHas(ignoredThere, SIGINT));
  EXPECT_FALSE(MaskHas(ignoredThere, SIGQUIT));
  EXPECT_EQ(StatusMask(status, "SigBlk"), 0ULL);
}

TEST_F(CommandTest, ChildRunsInAProcessGroupOfItsOwn) {
  ASSERT_EQ(RunAndWait({"/bin/sh", "-c", "exec cat /proc/self/stat > stat.txt"}).errorNumber, 0);
  // pid (comm) state ppid pgrp ...
  std::istringstream fields(ReadBytes("stat.txt"));
  long pid = 0;
  std::string comm;
  std::string state;
  long ppid = 0;
  long group = 0;
  ASSERT_TRUE(fields >> pid >> comm >> state >> ppid >> group);
  EXPECT_EQ(ppid, getpid());
  EXPECT_EQ(group, pid);
  EXPECT_NE(group, getpgrp());
}

TEST_F(CommandTest, OpenFilesAreNotHandedToTheChild) {
  WriteBytes("vkar.cnf", "2\r\nYES\r\n");
  InputFile input;
  ASSERT_EQ(input.Open("vkar.cnf"), 0);
  OutputFile output;
  ASSERT_EQ(output.Create("send.bat"), 0);
  ASSERT_EQ(RunAndWait({"/bin/sh", "-c", "ls -l /proc/self/fd/ > fds.txt"}).errorNumber, 0);
  const std::string fds = ReadBytes("fds.txt");
  EXPECT_NE(fds.find("fds.txt"), std::string::npos);  // the listing itself is seen
  EXPECT_EQ(fds.find("vkar.cnf"), std::string::npos);
  EXPECT_EQ(fds.find("send.bat"), std::string::npos);
}

TEST_F(CommandTest, ProgramThatCannotBeStartedGivesItsErrorNumber) {
  ASSERT_EQ(mkdir("sub", 0777), 0);
  WriteBytes("plain.sh", "#!/bin/sh\nexit 0\n", 0644);
  WriteBytes("garbage", "\x01\x02\x03 not a program\n", 0755);
  setenv("PATH", (directory_ + "/sub").c_str(), 1);
  struct Case {
    std::string program;
    int expected;
  };
  const Case cases[] = {
      {"./missing-program", 53},
      {"missing-program", 53},  // searched on PATH
      {directory_ + "/missing-program", 53},
      {"", 53},
      {"nodir/program", 76},
      {"/vkar-no-such-directory/command.com", 76},
      {"plain.sh/program", 76},  // a file where a directory should be
      {"./sub", 75},
      {directory_ + "/sub", 75},
      {"./plain.sh", 75},  // not executable
      {"./garbage", 51},   // no program the host can start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunAndWait({c.program, "/C", "send.bat"}).errorNumber, c.expected) << "'" << c.program << "'";
    EXPECT_EQ(access("argv.txt", F_OK), -1);
  }
}

TEST_F(CommandTest, ComspecThatCannotBeStarted) {
  ASSERT_EQ(mkdir("sub", 0777), 0);
  struct Case {
    std::string comspec;
    int expected;
  };
  const Case cases[] = {
      {"  " + directory_ + "/sub", 75},
      {" " + directory_ + "/COMMAND.COM", 53},
      {"/vkar-no-such-directory/COMMAND.COM", 76},
  };
  for (const Case& c : cases) {
    const CommandPlan plan = PlanCommand("send.bat", c.comspec.c_str());
    ASSERT_EQ(plan.runs.size(), 1u);
    EXPECT_EQ(RunAndWait(plan.runs.front()).errorNumber, c.expected) << c.comspec;
  }
}

// ---------------------------------------------------------------------------------------------
// The environment of a command run.

// The environment as a list, for a CommandEnvironment call.
class EnvironmentList {
 public:
  explicit EnvironmentList(std::vector<std::string> entries) : entries_(std::move(entries)) {
    for (const std::string& entry : entries_) pointers_.push_back(entry.c_str());
    pointers_.push_back(nullptr);
  }
  const char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<const char*> pointers_;
};

std::string DefaultPath() {
  char path[256];
  const std::size_t size = confstr(_CS_PATH, path, sizeof path);
  return size > 0 && size <= sizeof path ? path : "";
}

TEST(SignalNameTest, IsTheShellsName) {
  EXPECT_EQ(SignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(SignalName(SIGKILL), "SIGKILL");
  EXPECT_EQ(SignalName(SIGINT), "SIGINT");
  EXPECT_EQ(SignalName(SIGRTMIN + 2), "SIGRTMIN+2");
  EXPECT_EQ(SignalName(200), "200");
}

TEST(CommandEnvironmentTest, AppendsTheAdaptersToPathAndSetsThePort) {
  using Entries = std::vector<std::string>;
  struct Case {
    const char* label;
    Entries base;
    const char* adapters;
    const char* port;
    Entries expected;
  };
  const std::string fallback = "PATH=" + DefaultPath() + ":/opt/vkar/libexec/vkar";
  const Case cases[] = {
      {"after the user's entries",
       {"HOME=/home/u", "PATH=/home/u/bin:/usr/bin", "TERM=xterm"},
       "/opt/vkar/libexec/vkar",
       "2",
       {"HOME=/home/u", "PATH=/home/u/bin:/usr/bin:/opt/vkar/libexec/vkar", "TERM=xterm", "VKAR_COMPORT=2"}},
      {"PATH unset: the default path first",
       {"HOME=/home/u"},
       "/opt/vkar/libexec/vkar",
       "-1",
       {"HOME=/home/u", fallback, "VKAR_COMPORT=-1"}},
      {"an empty PATH keeps its empty entry",
       {"PATH="},
       "/opt/vkar/libexec/vkar",
       "2",
       {"PATH=:/opt/vkar/libexec/vkar", "VKAR_COMPORT=2"}},
      {"no adapters: PATH as it was",
       {"PATH=/usr/bin", "X=1"},
       "",
       "3",
       {"PATH=/usr/bin", "X=1", "VKAR_COMPORT=3"}},
      {"no adapters and no PATH: none made up", {"X=1"}, "", "4", {"X=1", "VKAR_COMPORT=4"}},
      {"an earlier port is replaced",
       {"VKAR_COMPORT=9", "PATH=/bin", "VKAR_COMPORTS=x", "VKAR_COMPORT="},
       "/d",
       "2.5",
       {"PATH=/bin:/d", "VKAR_COMPORTS=x", "VKAR_COMPORT=2.5"}},
      {"names are matched whole and exactly",
       {"PATHS=/x", "path=/y", "MYPATH=/z", "PATH=/bin"},
       "/d",
       "2",
       {"PATHS=/x", "path=/y", "MYPATH=/z", "PATH=/bin:/d", "VKAR_COMPORT=2"}},
  };
  for (const Case& c : cases) {
    const EnvironmentList base(c.base);
    EXPECT_EQ(CommandEnvironment(base.get(), c.adapters, c.port), c.expected) << c.label;
  }
}

TEST_F(CommandTest, TheRunGetsTheEnvironmentItIsGiven) {
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin:" + directory_ + "/adapters",
                                                "VKAR_COMPORT=2"};
  mkdir("adapters", 0777);
  WriteRecorder("adapters/DSZ");
  ASSERT_EQ(RunAndWait({"/bin/sh", "-c", "env > env.txt; DSZ port 2 rz"}, environment).errorNumber, 0);
  std::string seen = ReadBytes("env.txt");
  EXPECT_NE(seen.find("VKAR_COMPORT=2\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find(environment.front() + "\n"), std::string::npos) << seen;
  EXPECT_EQ(ReadBytes("argv.txt"), "run\nport\n2\nrz\n");
}

}  // namespace
}  // namespace platform
