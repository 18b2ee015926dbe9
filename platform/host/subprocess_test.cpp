#include "platform/host/subprocess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "platform/host/files.h"
#include "platform/testing/program_dir_fixture.h"

namespace platform {
namespace {

using Words = std::vector<std::string>;

class SubprocessTest : public ProgramDirTest {
 protected:
  SubprocessTest() : ProgramDirTest("vkar-subprocess-") {}
};

TEST_F(SubprocessTest, ArgumentsArriveExactly) {
  WriteRecorder("record.sh");
  const std::vector<std::string> argv = {"./record.sh", "port", " 2 ", "", "a b", "x\ty", "*"};
  ASSERT_EQ(RunAndWait(argv).errorNumber, 0);
  EXPECT_EQ(ReadBytes("argv.txt"), "run\nport\n 2 \n\na b\nx\ty\n*\n");
}

TEST_F(SubprocessTest, WaitsForTheEndAndTellsHowItEnded) {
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

TEST_F(SubprocessTest, TheWaitLeavesTheProgramsOwnInterruptHandlingAlone) {
  // Typed at the terminal, Ctrl-C and Ctrl-\ reach the child's own process group only; sent to
  // the waiting program from outside, they are the program's own to handle, as at any other time.
  struct sigaction counting {};
  counting.sa_handler = CountInterrupt;
  sigemptyset(&counting.sa_mask);
  struct sigaction oldInt {};
  struct sigaction oldQuit {};
  ASSERT_EQ(sigaction(SIGINT, &counting, &oldInt), 0);
  ASSERT_EQ(sigaction(SIGQUIT, &counting, &oldQuit), 0);
  g_interrupts = 0;

  const RunOutcome outcome =
      RunAndWait({"/bin/sh", "-c", "kill -INT $PPID; kill -QUIT $PPID; sleep 0.1; printf done > marker"});
  const int duringWait = g_interrupts;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  EXPECT_EQ(outcome.errorNumber, 0);
  EXPECT_EQ(outcome.exitStatus, 0) << "the wait goes on after the handler";
  EXPECT_EQ(ReadBytes("marker"), "done");
  EXPECT_EQ(duringWait, 2);
}

// The mask of signals on one line of /proc/PID/status, as written there in hex.

unsigned long long StatusMask(const std::string& status, const std::string& field) {
  const std::size_t at = status.find(field + ":");
  if (at == std::string::npos) return ~0ULL;
  return std::strtoull(status.c_str() + at + field.size() + 1, nullptr, 16);
}

bool MaskHas(unsigned long long mask, int signal) { return (mask >> (signal - 1)) & 1ULL; }

TEST_F(SubprocessTest, ChildStartsWithDefaultSignalsAndNothingBlocked) {
  const int ignoredHere[] = {SIGPIPE, SIGHUP, SIGTERM, SIGTSTP, SIGTTOU, SIGWINCH, SIGUSR1, SIGPWR, SIGRTMIN + 1};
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

TEST_F(SubprocessTest, ChildRunsInAProcessGroupOfItsOwn) {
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

TEST_F(SubprocessTest, OpenFilesAreNotHandedToTheChild) {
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

TEST_F(SubprocessTest, ProgramThatCannotBeStartedGivesItsErrorNumber) {
  ASSERT_EQ(mkdir("sub", 0777), 0);
  WriteBytes("plain.sh", "#!/bin/sh\nexit 0\n", 0644);
  WriteBytes("garbage", "\x01\x02\x03 not a program\n", 0755);
  setenv("PATH", (directory_ + "/sub").c_str(), 1);
  struct Case {
    std::string program;
    int expected;
  };
  const Case cases[] = {
      {"./missing-program", vkar::kFileNotFound},
      {"missing-program", vkar::kFileNotFound},  // searched on PATH
      {directory_ + "/missing-program", vkar::kFileNotFound},
      {"", vkar::kFileNotFound},
      {"nodir/program", vkar::kPathNotFound},
      {"/vkar-no-such-directory/command.com", vkar::kPathNotFound},
      {"plain.sh/program", vkar::kPathNotFound},  // a file where a directory should be
      {"./sub", vkar::kAccessDenied},
      {directory_ + "/sub", vkar::kAccessDenied},
      {"./plain.sh", vkar::kAccessDenied},  // not executable
      {"./garbage", vkar::kOtherRefusal},   // no program the host can start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunAndWait({c.program, "/C", "send.bat"}).errorNumber, c.expected) << "'" << c.program << "'";
    EXPECT_EQ(access("argv.txt", F_OK), -1);
  }
}

TEST_F(SubprocessTest, AProgramIsLookedUpOnTheRunsOwnPath) {
  for (const char* folder : {"first", "second", "adapters"}) ASSERT_EQ(mkdir(folder, 0777), 0);
  WriteRecorder("adapters/DSZ");
  WriteBytes("first/wxterm", "#!/bin/sh\nexit 9\n", 0644);  // may not be run: passed over
  WriteRecorder("second/wxterm");
  WriteRecorder("MLINK");
  WriteBytes("first/blocked", "#!/bin/sh\nexit 0\n", 0644);
  // The program's own PATH does not hold the directories; the run's does.
  setenv("PATH", "/usr/bin:/bin", 1);
  struct Case {
    std::string path;
    Words argv;
    int errorNumber;
    bool notFound;
    std::string recorded;
  };
  const Case cases[] = {
      {"/bin:" + directory_ + "/adapters", {"DSZ", "port", "2", "rz"}, 0, false, "run\nport\n2\nrz\n"},
      {directory_ + "/first:" + directory_ + "/second", {"wxterm"}, 0, false, "run\n"},
      {"/bin::/usr/bin", {"MLINK", "RM"}, 0, false, "run\nRM\n"},  // the empty entry: here
      {"/bin:" + directory_ + "/first", {"DSZ", "port", "2", "rz"}, vkar::kFileNotFound, true, ""},
      {"/bin:" + directory_ + "/first", {"blocked"}, vkar::kAccessDenied, false, ""},
      {"/bin:" + directory_, {"first"}, vkar::kAccessDenied, false, ""},  // a directory is no program
  };
  for (const Case& c : cases) {
    unlink("argv.txt");
    const RunOutcome outcome = RunAndWait(c.argv, {"PATH=" + c.path});
    EXPECT_EQ(outcome.errorNumber, c.errorNumber) << c.path << " " << c.argv.front();
    EXPECT_EQ(outcome.notFound, c.notFound) << c.path << " " << c.argv.front();
    EXPECT_EQ(ReadBytes("argv.txt"), c.recorded) << c.path << " " << c.argv.front();
  }
}

TEST_F(SubprocessTest, AProgramNotFoundIsStatus127AsAShellHasIt) {
  const RunOutcome outcome = ReportNotFound("DSZ");
  EXPECT_EQ(outcome.errorNumber, 0);
  EXPECT_EQ(outcome.exitStatus, 127);
  EXPECT_TRUE(outcome.Failed());
}

TEST_F(SubprocessTest, TheRunGetsTheEnvironmentItIsGiven) {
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
