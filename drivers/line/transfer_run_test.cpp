// One run of a program on a line, with stand-ins for lrzsz: shell programs that write a report as
// lrzsz does and then end, stall, or go silent, on a pseudo-terminal standing for the serial line.

#include "drivers/line/transfer_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "drivers/arrivals/directory_fd.h"
#include "drivers/arrivals/receiving_dir.h"
#include "platform/testing/temp_dir_fixture.h"

using arrivals::Fd;
using arrivals::kBaseOpen;
using arrivals::ReceivingDir;

namespace line {
namespace {

using Clock = std::chrono::steady_clock;

// A pseudo-terminal: its far side stands for the remote end, its near side is the line; what the
// run writes to "standard error" goes to a file read back afterwards.
class TransferRunTest : public platform::TempDirTest {
 protected:
  TransferRunTest() : TempDirTest("vkar-run-test-") {}

  void SetUp() override {
    TempDirTest::SetUp();
    CatchStopSignals();
    far_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(far_, 0);
    ASSERT_EQ(grantpt(far_), 0);
    ASSERT_EQ(unlockpt(far_), 0);
    near_ = open(ptsname(far_), O_RDWR | O_NOCTTY);
    ASSERT_GE(near_, 0);
    err_ = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(err_, 0);
  }
  void TearDown() override {
    close(err_);
    close(near_);
    close(far_);
    TempDirTest::TearDown();
  }

  LrzszSettings Settings(const std::string& script, int limitSeconds) {
    LrzszSettings settings;
    settings.program = {"/bin/sh", "-c", script};
    settings.lineFd = near_;
    settings.limitSeconds = limitSeconds;
    settings.errFd = err_;
    return settings;
  }
  static std::string Shown() { return ReadBytes("err"); }

  int far_ = -1;
  int near_ = -1;
  int err_ = -1;
};

TEST_F(TransferRunTest, AProgramThatEndsGivesItsStatusAndItsReport) {
  const LrzszOutcome outcome = RunLrzsz(Settings(
      "printf 'Sending: a.bin\\r\\nBytes Sent:     40/    100   BPS:2000\\r' >&2;"
      "printf 'Bytes Sent:    100/    100   BPS:987654321\\r\\nTransfer complete\\n' >&2; printf hi; exit 3",
      60));
  EXPECT_EQ(outcome.notStarted, "");
  EXPECT_EQ(outcome.endedBy, "");
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.verdict, Verdict::kEnded);
  EXPECT_EQ(outcome.stopped, "");
  EXPECT_EQ(outcome.report.lastFile.name, "a.bin");
  EXPECT_EQ(outcome.report.bytes, 100);
  // Its standard output went to the line.
  char got[8] = {};
  ASSERT_EQ(read(far_, got, sizeof got), 2);
  EXPECT_EQ(std::string(got, 2), "hi");
  // The file's closing line, without lrzsz's rate (it gives none over the whole file).
  EXPECT_NE(Shown().find("\ra.bin: 100 of 100 bytes (100%)"), std::string::npos) << Shown();
  EXPECT_EQ(Shown().find("987654.3 kB/s"), std::string::npos) << Shown();
  EXPECT_EQ(Shown().back(), '\n');
}

// The closing line's rate is the file's bytes over its own time: here at least a second, so at
// most 1000 kB/s for a million bytes, whatever lrzsz says of its rate.
TEST_F(TransferRunTest, AClosingLineGivesTheWholeFilesRate) {
  const LrzszOutcome outcome = RunLrzsz(Settings(
      "printf 'Sending: a.bin\\n' >&2; sleep 1;"
      "printf 'Bytes Sent: 1000000/ 1000000   BPS:73968400\\n\\r\\nTransfer complete\\n' >&2",
      60));
  EXPECT_EQ(outcome.status, 0);
  const std::string shown = Shown();
  constexpr std::string_view kStart = "\ra.bin: 1000000 of 1000000 bytes (100%), ";
  // The last line shown, the one that stays.
  const std::size_t at = shown.rfind(kStart);
  ASSERT_NE(at, std::string::npos) << shown;
  const double rate = std::strtod(shown.c_str() + at + kStart.size(), nullptr);
  // Over the file's whole second or so (the two records are read a little after they were
  // written, each by its own wait), never lrzsz's own 73968 kB/s.
  EXPECT_GT(rate, 100.0) << shown;
  EXPECT_LE(rate, 1200.0) << shown;
  EXPECT_EQ(shown.find("left", at), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\n', at), shown.size() - 1) << shown;
}

// Nothing moving for the answer time ends the run, whether nothing ever moved or it stopped
// part-way; a program that ignores TERM is killed a second later.
struct StallCase {
  const char* name;
  const char* script;
  Verdict verdict;
  int status;
};
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

const StallCase kStalls[] = {
    {"NeverAnswered", "exec sleep 30", Verdict::kUnanswered, 128 + SIGTERM},
    {"StoppedPartWay", "printf 'Sending: a.bin\\r\\nBytes Sent:     40/    100   BPS:2000\\r' >&2; exec sleep 30",
     Verdict::kStalled, 128 + SIGTERM},
    {"IgnoresTerm", "trap '' TERM; printf 'Sending: a.bin\\nBytes Sent: 5/9\\r' >&2; while :; do sleep 1; done",
     Verdict::kStalled, 128 + SIGKILL},
};

class StallTest : public TransferRunTest, public testing::WithParamInterface<StallCase> {};

TEST_P(StallTest, EndsTheRunAfterTheAnswerTime) {
  const StallCase& c = GetParam();
  const Clock::time_point start = Clock::now();
  const LrzszOutcome outcome = RunLrzsz(Settings(c.script, 2));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(outcome.verdict, c.verdict);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.endedBy, "") << "the signals were this program's own";
  EXPECT_GE(took, 1900);
  EXPECT_LT(took, 15000) << "bounded";
  if (c.verdict == Verdict::kStalled) {
    EXPECT_NE(Shown().find("\ra.bin: "), std::string::npos) << Shown();
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, StallTest, testing::ValuesIn(kStalls),
                         [](const testing::TestParamInfo<StallCase>& p) { return p.param.name; });

// A program that cannot be started: why, as the system said it, with status 127.
struct NotStartedCase {
  const char* name;
  const char* bytes;
  mode_t mode;
  const char* why;
};
const NotStartedCase kNotStarted[] = {
    {"NoInterpreter", "#!/no/such/interpreter\n", 0755, "No such file or directory"},
    {"NoProgram", "\x01\x02\x03 no program\n", 0755, "Exec format error"},
    {"NotExecutable", "#!/bin/sh\n", 0644, "Permission denied"},
};

TEST_F(TransferRunTest, AProgramThatCannotBeStartedSaysWhy) {
  for (const NotStartedCase& c : kNotStarted) {
    const std::string path = directory_ + "/sz-" + c.name;
    WriteBytes(path, c.bytes);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    LrzszSettings settings = Settings("", 60);
    settings.program = {"sz"};
    settings.programPath = path;
    const LrzszOutcome outcome = RunLrzsz(settings);
    EXPECT_EQ(outcome.status, 127) << c.name;
    EXPECT_EQ(outcome.notStarted, path + ": " + c.why) << c.name;
    EXPECT_EQ(outcome.endedBy, "") << c.name;
  }
}

// lrzsz ignores INT and QUIT whatever this program does with them (a shell's background job has
// them ignored here): a Ctrl-C to the job's group is this program's, or its shell's, to act on.
TEST_F(TransferRunTest, TheProgramIgnoresCtrlCAndCtrlBackslash) {
  const LrzszOutcome outcome = RunLrzsz(Settings("kill -INT $$; kill -QUIT $$; exit 0", 60));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.endedBy, "");
}

// A signal that ends the program and that this program did not send is named.
TEST_F(TransferRunTest, ASignalFromElsewhereIsNamed) {
  const std::pair<int, const char*> cases[] = {{SIGUSR1, "USR1"}, {SIGTERM, "TERM"}, {SIGKILL, "KILL"}};
  for (const auto& [sig, name] : cases) {
    const LrzszOutcome outcome = RunLrzsz(Settings("kill -" + std::string(name) + " $$; sleep 5", 60));
    EXPECT_EQ(outcome.status, 128 + sig) << name;
    EXPECT_EQ(outcome.endedBy, "SIG" + std::string(name));
    EXPECT_EQ(outcome.stopped, "") << name;
  }
}

// A stop is for the whole program: the run is made in a child process of the test.
TEST_F(TransferRunTest, AStopSignalEndsTheRunAndIsNamed) {
  EXPECT_EXIT(
      {
        // SIGALRM stands for any stop signal that reaches the program while lrzsz runs.
        alarm(1);
        const LrzszOutcome outcome = RunLrzsz(Settings("trap '' TERM; while :; do sleep 1; done", 60));
        std::fprintf(stderr, "stopped %s status %d verdict %d asked %s\n", outcome.stopped.c_str(), outcome.status,
                     static_cast<int>(outcome.verdict), StopAskedFor().c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "stopped ALRM status 137 verdict 0 asked ALRM");
}

TEST_F(TransferRunTest, ReceivingLinksEachArrivalBeforeTheProgramCanRemoveIt) {
  const Fd here(open(directory_.c_str(), kBaseOpen));
  const std::unique_ptr<ReceivingDir> dir = ReceivingDir::Make(here.get(), getpid());
  ASSERT_NE(dir, nullptr);
  // By Xmodem (the file named beforehand), which no relay tells of.
  LrzszSettings settings = Settings("printf partial >part.bin; sleep 1; rm part.bin; exit 1", 60);
  settings.receiving = dir.get();
  settings.name0 = "part.bin";
  const LrzszOutcome outcome = RunLrzsz(settings);
  EXPECT_EQ(outcome.status, 1);
  const std::string path = directory_ + "/" + dir->Name();
  EXPECT_FALSE(std::filesystem::exists(path + "/in/part.bin"));
  ASSERT_EQ(dir->Arrivals().size(), 1u);
  EXPECT_EQ(dir->Arrivals()[0].path, "part.bin");
  EXPECT_EQ(ReadBytes(path + "/keep/" + dir->Arrivals()[0].keepName), "partial");
}

// Receiving by Xmodem from a slow far end: rx writes the file by whole buffers, so that it stands
// still on disk for longer than the answer time while blocks come in. The blocks rx reports keep
// the run going to its end.
TEST_F(TransferRunTest, BlocksComingInAreProgressWhileTheFileOnDiskStandsStill) {
  const Fd here(open(directory_.c_str(), kBaseOpen));
  const std::unique_ptr<ReceivingDir> dir = ReceivingDir::Make(here.get(), getpid());
  ASSERT_NE(dir, nullptr);
  // Twice the answer time of blocks, one every fifth of a second.
  LrzszSettings settings = Settings(
      "head -c 4096 /dev/zero >slow.bin; printf 'rx: ready to receive slow.bin\\r\\n' >&2; n=33;"
      "while [ $n -le 52 ]; do printf '\\rBlocks received: %d' $n >&2; sleep 0.2; n=$((n+1)); done; exit 0",
      2);
  settings.receiving = dir.get();
  settings.name0 = "slow.bin";
  const LrzszOutcome outcome = RunLrzsz(settings);
  EXPECT_EQ(outcome.verdict, Verdict::kEnded) << Shown();
  EXPECT_EQ(outcome.status, 0) << Shown();
  EXPECT_NE(Shown().find("\rslow.bin: "), std::string::npos) << Shown();
}

}  // namespace
}  // namespace line
