// What the far end answers, end to end: real lrzsz on the far end of a loopback line, V-KAR's
// adapters on the near end. A file the far end declines is not called sent; a receive from plain
// sz on a pseudo-terminal (which loses sz's closing "OO") ends when the far end ends the session,
// not some 30 s later when rz gives up waiting for it. A far end offering file after file with
// no data (the tests' own zmodem_far_end) is held by the answer time, in bounded memory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "far_end_tool.h"
#include "loopback_line.h"
#include "session_output.h"
#include "test_bytes.h"
#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::BinaryBytes;
using e2e::kNotice;
using e2e::Milliseconds;
using e2e::OutputHas;

constexpr Milliseconds kTransfer{90000};
const std::string kDrivers = std::string(VKAR_BUILD_DIR) + "/drivers";  // the checkout's adapters, built
// What rz waits for the closing "OO" at most: three tries of ten seconds.
constexpr long long kRzWaitSeconds = 30;

class FarEndAnswers : public testing::Test {
 protected:
  void SetUp() override {
    line_ = e2e::LineWithRemoteDir(run_.Dir());
    ASSERT_TRUE(line_->Ready()) << line_->Log();
    run_.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  }

  e2e::PtySession& StartVkar() {
    e2e::SessionOptions options;
    options.setEnv = {{"VKAR_PORT2", line_->Local()}, {"VKAR_SOUND", "none"}};
    e2e::PtySession& vkar = run_.Start(std::move(options));
    EXPECT_TRUE(e2e::WaitForMainScreen(vkar));
    return vkar;
  }

  // DSZ on its own, as V-KAR's command file runs it.
  std::unique_ptr<e2e::PtySession> StartDsz(const std::vector<std::string>& args, const std::string& answerSeconds) {
    e2e::SessionOptions options;
    options.argv = {kDrivers + "/DSZ", "port", "2"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.workingDirectory = run_.Dir();
    // The port's lock files in the run's own directory: every test's line is named local, and
    // two runs at once (another test, another checkout's suite) would hold the same lock.
    options.setEnv = {{"VKAR_PORT2", line_->Local()},
                      {"VKAR_ANSWER_SECONDS", answerSeconds},
                      {"VKAR_LOCK_DIR", run_.Dir()}};
    return std::make_unique<e2e::PtySession>(std::move(options));
  }

  // Plain sz right on the far end's pseudo-terminal, as a remote system's shell runs it: it
  // empties its terminal's output queue as it ends, which loses its closing "OO".
  e2e::Child PlainSzOnTheFarEnd(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {"sz", "--binary"};
    argv.insert(argv.end(), files.begin(), files.end());
    const std::string far = run_.PathOf("line/far");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, run_.PathOf("remote").c_str());
    posix_spawn_file_actions_addopen(&actions, 0, far.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_addopen(&actions, 2, run_.PathOf("remote.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    e2e::Child sender(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return sender;
  }

  std::string RemoteLog() const { return e2e::ReadWholeFile(run_.PathOf("remote.log")); }

  e2e::VkarRun run_;
  std::unique_ptr<e2e::LoopbackLine> line_;
};

// The seconds DSZ gives in its closing line "... in N s".
long long SecondsSaid(const std::string& output) {
  std::smatch match;
  if (!std::regex_search(output, match, std::regex("DSZ: received [^\\n]* in ([0-9]+) s"))) return -1;
  return std::stoll(match[1]);
}

// ---------------------------------------------------------------------------------------------
// A file the far end already has: its rz skips it. It is not sent, DSZ says which and that the
// far end declined it, and the run fails, so that V-KAR shows its failed-run line.

TEST_F(FarEndAnswers, AFileTheFarEndDeclinesIsNotCalledSent) {
  const std::string up = BinaryBytes(300000, 21);
  run_.WriteFile("up.bin", up);
  run_.WriteFile("b.txt", "abcde");
  std::ofstream(run_.PathOf("remote/up.bin"), std::ios::binary) << up;
  e2e::PtySession& vkar = StartVkar();

  e2e::LoopbackLine::Remote receiver = line_->RunRemote({"rz", "-vv"}, run_.PathOf("remote"), run_.PathOf("remote.log"));
  vkar.SendKeys("uz\rup.bin b.txt\r");
  ASSERT_TRUE(vkar.WaitUntil([&] { return e2e::Screen(vkar).find("ended with status 1") != std::string::npos; },
                             kTransfer))
      << e2e::Screen(vkar) << vkar.RawOutput() << RemoteLog();
  EXPECT_EQ(receiver.Wait(kTransfer), 0) << RemoteLog();
  EXPECT_NE(RemoteLog().find("file exists, skipped: up.bin"), std::string::npos) << RemoteLog();
  const std::string output = vkar.RawOutput();
  EXPECT_NE(output.find("DSZ: not sent: the remote side declined up.bin (300000 bytes); sent 1 file, 5 bytes, in "),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("DSZ: sent "), std::string::npos) << output;
  EXPECT_EQ(e2e::ReadWholeFile(run_.PathOf("remote/b.txt")), "abcde");
}

// Every file declined: none sent, and both named.
TEST_F(FarEndAnswers, EveryFileDeclinedIsNamed) {
  run_.WriteFile("one.bin", BinaryBytes(1000, 22));
  run_.WriteFile("two.bin", BinaryBytes(2000, 23));
  std::ofstream(run_.PathOf("remote/one.bin"), std::ios::binary) << "old";
  std::ofstream(run_.PathOf("remote/two.bin"), std::ios::binary) << "old";
  e2e::LoopbackLine::Remote receiver = line_->RunRemote({"rz"}, run_.PathOf("remote"), run_.PathOf("remote.log"));
  std::unique_ptr<e2e::PtySession> dsz = StartDsz({"sz", "one.bin", "two.bin"}, "20");
  const e2e::ExitStatus status = dsz->WaitExit(kTransfer);
  ASSERT_TRUE(status.finished);
  EXPECT_TRUE(status.exited && status.code == 1) << dsz->RawOutput();
  EXPECT_NE(dsz->RawOutput().find(
                "DSZ: not sent: the remote side declined 2 files, 3000 bytes (one.bin, two.bin); sent 0 files, 0 bytes"),
            std::string::npos)
      << dsz->RawOutput();
  EXPECT_EQ(receiver.Wait(kTransfer), 0) << RemoteLog();
  EXPECT_EQ(e2e::ReadWholeFile(run_.PathOf("remote/one.bin")), "old");
}

// ---------------------------------------------------------------------------------------------
// Plain sz on a pseudo-terminal: the receive is reported whole as soon as the session ends.

TEST_F(FarEndAnswers, AReceiveThroughVkarEndsWhenTheFarEndDoes) {
  const std::string incoming = BinaryBytes(400000, 24);
  std::ofstream(run_.PathOf("remote/incoming.bin"), std::ios::binary) << incoming;
  std::ofstream(run_.PathOf("remote/notes.txt"), std::ios::binary) << "notes\n";
  e2e::PtySession& vkar = StartVkar();
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(OutputHas(vkar, "DSZ: receiving by Zmodem", kTransfer)) << e2e::Screen(vkar);
  e2e::Child sender = PlainSzOnTheFarEnd({"incoming.bin", "notes.txt"});
  ASSERT_TRUE(sender.Started());
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, kTransfer)) << e2e::Screen(vkar) << RemoteLog();
  EXPECT_EQ(sender.Wait(kTransfer), 0) << RemoteLog();
  const std::string output = vkar.RawOutput();
  EXPECT_EQ(e2e::Screen(vkar).find("ended with status"), std::string::npos) << e2e::Screen(vkar);
  EXPECT_NE(output.find("DSZ: received 2 files, 400006 bytes, in "), std::string::npos) << output;
  const long long seconds = SecondsSaid(output);
  EXPECT_GE(seconds, 0) << output;
  EXPECT_LT(seconds, kRzWaitSeconds) << "ended before rz would have stopped waiting for the lost OO";
  std::printf("the receive through V-KAR took %lld s by DSZ's count\n", seconds);
  EXPECT_EQ(run_.ReadFile("incoming.bin"), incoming);
  EXPECT_EQ(run_.ReadFile("notes.txt"), "notes\n");
}

// With an answer time under rz's 30 s wait, the whole batch is still reported received: the run
// ends with the session, long before the answer time.
TEST_F(FarEndAnswers, AReceiveEndsWithTheSessionWithinAShortAnswerTime) {
  const std::string first = BinaryBytes(200000, 25);
  const std::string second = BinaryBytes(3000, 26);
  std::ofstream(run_.PathOf("remote/first.bin"), std::ios::binary) << first;
  std::ofstream(run_.PathOf("remote/second.bin"), std::ios::binary) << second;
  std::unique_ptr<e2e::PtySession> dsz = StartDsz({"rz"}, "10");
  ASSERT_TRUE(OutputHas(*dsz, "DSZ: receiving by Zmodem", kTransfer)) << dsz->RawOutput();
  e2e::Child sender = PlainSzOnTheFarEnd({"first.bin", "second.bin"});
  ASSERT_TRUE(sender.Started());
  EXPECT_EQ(sender.Wait(kTransfer), 0) << RemoteLog();
  const auto senderEnded = std::chrono::steady_clock::now();
  const e2e::ExitStatus status = dsz->WaitExit(kTransfer);
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - senderEnded);
  ASSERT_TRUE(status.finished);
  EXPECT_TRUE(status.exited && status.code == 0) << dsz->RawOutput();
  EXPECT_NE(dsz->RawOutput().find("DSZ: received 2 files, 203000 bytes, in "), std::string::npos) << dsz->RawOutput();
  EXPECT_EQ(dsz->RawOutput().find("receiving failed"), std::string::npos) << dsz->RawOutput();
  std::printf("DSZ ended %lld ms after the far end's sz\n", static_cast<long long>(after.count()));
  EXPECT_EQ(run_.ReadFile("first.bin"), first);
  EXPECT_EQ(run_.ReadFile("second.bin"), second);
}

// ---------------------------------------------------------------------------------------------
// A far end that offers file after file under new names and sends no data, for far longer than
// the answer time: only data counts as an answer, so DSZ ends by the answer time, and what it
// keeps of the offers stays within a fixed bound.

// DSZ's peak resident memory in kB (VmHWM), while it runs; -1 once it has gone.
long long PeakKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
  return -1;
}

struct Flood {
  const char* what;
  std::vector<std::string> args;
};
void PrintTo(const Flood& c, std::ostream* os) { *os << c.what; }

const Flood kFloods[] = {
    // rz takes each (it makes an empty file of it) and is told at once that it has ended.
    {"each offer taken and ended at once", {"--flood-name-length", "200"}},
    // Names longer than a file name may be: rz declines each, and says so.
    {"each offer declined for its name", {"--flood-name-length", "1000"}},
};

class Flooded : public FarEndAnswers, public testing::WithParamInterface<Flood> {};

TEST_P(Flooded, EndsByTheAnswerTimeInBoundedMemory) {
  constexpr Milliseconds kStallEnd{25000};  // the answer time, 5 s, and room to spare
  std::unique_ptr<e2e::PtySession> dsz = StartDsz({"rz"}, "5");
  ASSERT_TRUE(OutputHas(*dsz, "DSZ: receiving by Zmodem", kTransfer)) << dsz->RawOutput();
  std::vector<std::string> args = {"--log", run_.PathOf("flood.log"), "--flood", "100000000", "--flood-seconds", "60"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  e2e::LoopbackLine::Remote flood =
      e2e::RunFarEndTool(*line_, args, run_.PathOf("remote"), run_.PathOf("remote.log"), run_.PathOf("flood.sh"));
  const auto until = std::chrono::steady_clock::now() + kStallEnd;
  long long peak = -1;
  e2e::ExitStatus status;
  while (!status.finished && std::chrono::steady_clock::now() < until) {
    peak = std::max(peak, PeakKilobytes(dsz->Pid()));
    status = dsz->WaitExit(Milliseconds(200));
  }
  flood.Kill();
  const std::string log = run_.ReadFile("flood.log");
  const std::string said = dsz->RawOutput().substr(dsz->RawOutput().size() - std::min<std::size_t>(2000, dsz->RawOutput().size()));
  std::printf("DSZ's peak resident memory under the flood: %lld kB\n", peak);
  ASSERT_TRUE(status.finished) << "still running after " << kStallEnd.count() << " ms: " << said
                               << log.substr(log.size() - std::min<std::size_t>(1000, log.size()));
  EXPECT_TRUE(status.exited && status.code == 1) << said;
  EXPECT_NE(said.find("the remote side did not answer within 5 s"), std::string::npos) << said;
  EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 100) << "a flood it was: " << log;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's own bookkeeping (freed memory held back, shadow memory) is no figure of DSZ's.
  GTEST_SKIP() << "resident memory not checked under a sanitizer";
#else
  // What DSZ may hold at its peak: it starts with some 4 MB, and went past 50 MB in a minute of
  // such a flood when it kept every offer and counted each as an answer.
  constexpr long long kPeakMost = 16 * 1024;
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kPeakMost);
#endif
}

INSTANTIATE_TEST_SUITE_P(Floods, Flooded, testing::ValuesIn(kFloods), [](const testing::TestParamInfo<Flood>& p) {
  std::string name;
  for (const char c : std::string(p.param.what)) name += std::isalnum(c) ? c : '_';
  return name;
});

}  // namespace
