// Every way out gives everything back: each signal V-KAR passes on to a driver, arriving while
// wxterm asks its question or while lrzsz runs (a file half received, then put in place as a part),
// ends the driver with 128 + the signal, and leaves no lock file, no flock, no line in raw mode,
// no private receiving directory and no lrzsz behind. Looked at from outside: the lock
// directory, the device, /proc.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "loopback_line.h"
#include "test_bytes.h"
#include "vkar_run.h"

namespace {

using e2e::Flockable;
using e2e::Milliseconds;

constexpr Milliseconds kTransfer{90000};
const std::string kDrivers = std::string(VKAR_BUILD_DIR) + "/drivers";

struct EndingCase {
  const char* name;
  int signal;  // 0: the first real-time signal; -1: the last
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

const EndingCase kEndings[] = {
    {"Term", SIGTERM},   {"HangUp", SIGHUP},   {"Interrupt", SIGINT},   {"Quit", SIGQUIT},
    {"Pipe", SIGPIPE},   {"User1", SIGUSR1},   {"User2", SIGUSR2},      {"Alarm", SIGALRM},
    {"CpuTime", SIGXCPU}, {"Profiling", SIGPROF}, {"Io", SIGIO},         {"Power", SIGPWR},
    {"StackFault", SIGSTKFLT}, {"VirtualAlarm", SIGVTALRM}, {"FirstRealTime", 0}, {"LastRealTime", -1},
};

int SignalOf(const EndingCase& c) { return c.signal == 0 ? SIGRTMIN : c.signal < 0 ? SIGRTMAX : c.signal; }

// The children of pid, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  const std::string text =
      e2e::ReadWholeFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(' ', at);
    const std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!word.empty()) children.push_back(std::stoi(word));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return children;
}

std::string CommandOf(pid_t pid) {
  std::string comm = e2e::ReadWholeFile("/proc/" + std::to_string(pid) + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// Whether pid is gone (or only a zombie nobody has reaped yet), waiting a while for it.
bool GoneSoon(pid_t pid) {
  for (int tries = 0; tries < 200; ++tries) {
    const std::string stat = e2e::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z'))
      return true;
    usleep(10000);
  }
  return false;
}

std::vector<std::string> NamesIn(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

class DriverEndings : public testing::TestWithParam<EndingCase> {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(run_.PathOf("locks"));
    line_ = e2e::LineWithRemoteDir(run_.Dir());
    ASSERT_TRUE(line_->Ready()) << line_->Log();
    const int fd = open(line_->Local().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &found_), 0);
    close(fd);
  }

  std::unique_ptr<e2e::PtySession> Start(std::vector<std::string> argv) {
    e2e::SessionOptions options;
    options.argv = std::move(argv);
    options.workingDirectory = run_.Dir();
    options.setEnv = {{"VKAR_PORT2", line_->Local()},
                      {"VKAR_COMPORT", "2"},
                      {"VKAR_LOCK_DIR", run_.PathOf("locks")},
                      {"VKAR_ANSWER_SECONDS", "60"}};
    return std::make_unique<e2e::PtySession>(std::move(options));
  }

  // Signals the driver, then checks that it ended by the signal's status and gave back everything.
  void EndAndExpectEverythingBack(e2e::PtySession& driver, int sig) {
    ASSERT_FALSE(NamesIn(run_.PathOf("locks"), "LCK..").empty()) << "the port was not locked";
    ASSERT_FALSE(Flockable(line_->Local())) << "the port had no flock";
    kill(driver.Pid(), sig);
    const e2e::ExitStatus status = driver.WaitExit(kTransfer);
    ASSERT_TRUE(status.finished) << driver.RawOutput();
    EXPECT_TRUE(status.exited && status.code == 128 + sig)
        << "exited " << status.exited << " code " << status.code << " signal " << status.signal << "\n"
        << driver.RawOutput();
    EXPECT_EQ(NamesIn(run_.PathOf("locks"), "LCK.."), std::vector<std::string>{}) << "the lock file stayed";
    EXPECT_TRUE(Flockable(line_->Local())) << "the flock stayed";
    EXPECT_EQ(NamesIn(run_.Dir(), ".vkar-receiving"), std::vector<std::string>{}) << "the private directory stayed";
    const int fd = open(line_->Local().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios after{};
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    close(fd);
    EXPECT_EQ(after.c_lflag, found_.c_lflag);
    EXPECT_EQ(after.c_iflag, found_.c_iflag);
    EXPECT_EQ(after.c_oflag, found_.c_oflag);
    EXPECT_EQ(after.c_cflag, found_.c_cflag);
  }

  e2e::VkarRun run_;
  std::unique_ptr<e2e::LoopbackLine> line_;
  termios found_{};
};

TEST_P(DriverEndings, WhileWxtermAsksGiveEverythingBack) {
  const int sig = SignalOf(GetParam());
  std::unique_ptr<e2e::PtySession> wxterm = Start({kDrivers + "/wxterm"});
  ASSERT_TRUE(wxterm->WaitUntil([&] { return wxterm->RawOutput().find("send or receive a file?") != std::string::npos; },
                                kTransfer));
  EndAndExpectEverythingBack(*wxterm, sig);
  EXPECT_EQ(wxterm->RawOutput().find("wxterm:"), std::string::npos) << "a signal needs no words";
}

// Half a file has come when the signal does: rz is stopped, what arrived is kept as NAME.part,
// and then everything is given back.
TEST_P(DriverEndings, WhileLrzszRunsGiveEverythingBackAndKeepThePart) {
  const int sig = SignalOf(GetParam());
  const std::string sent = e2e::BinaryBytes(4000000, 7);
  run_.WriteFile("remote/big.bin", sent);
  std::unique_ptr<e2e::PtySession> dsz = Start({kDrivers + "/DSZ", "port", "2", "rz"});
  ASSERT_TRUE(dsz->WaitUntil([&] { return dsz->RawOutput().find("DSZ: receiving by Zmodem") != std::string::npos; },
                             kTransfer));
  // The far end sends slowly, so the signal comes part-way.
  e2e::LoopbackLine::Remote sender =
      line_->RunRemote({"sz", "--binary", "big.bin"}, run_.PathOf("remote"), run_.PathOf("remote.log"), 200000);
  pid_t rz = 0;
  ASSERT_TRUE(dsz->WaitUntil(
      [&] {
        for (pid_t child : ChildrenOf(dsz->Pid()))
          if (CommandOf(child) == "rz") rz = child;
        return rz != 0 && dsz->RawOutput().find("big.bin: ") != std::string::npos;
      },
      kTransfer))
      << dsz->RawOutput();
  EndAndExpectEverythingBack(*dsz, sig);
  EXPECT_TRUE(GoneSoon(rz)) << "rz runs on";
  EXPECT_TRUE(std::filesystem::exists(run_.PathOf("big.bin.part"))) << dsz->RawOutput();
  EXPECT_NE(dsz->RawOutput().find("DSZ: receiving failed: stopped"), std::string::npos) << dsz->RawOutput();
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverEndings, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<EndingCase>& p) { return p.param.name; });

// The child of pid that runs program; 0 when none does.
pid_t ChildRunning(pid_t pid, const std::string& program) {
  for (pid_t child : ChildrenOf(pid))
    if (CommandOf(child) == program) return child;
  return 0;
}

// A receive with lrzsz's rz running part-way through a file sent slowly, the driver started by
// `shell` (sh -c, the driver's command line after it).
class LrzszPartWay : public DriverEndings {
 protected:
  std::unique_ptr<e2e::PtySession> ReceiveWithRzRunning(const std::string& shell) {
    run_.WriteFile("remote/slow.bin", sent_);
    std::unique_ptr<e2e::PtySession> dsz = Start({"/bin/sh", "-c", shell + " exec " + kDrivers + "/DSZ port 2 rz"});
    EXPECT_TRUE(dsz->WaitUntil([&] { return dsz->RawOutput().find("DSZ: receiving by Zmodem") != std::string::npos; },
                               kTransfer));
    sender_ = std::make_unique<e2e::LoopbackLine::Remote>(
        line_->RunRemote({"sz", "--binary", "slow.bin"}, run_.PathOf("remote"), run_.PathOf("remote.log"), 100000));
    EXPECT_TRUE(dsz->WaitUntil(
        [&] { return ChildRunning(dsz->Pid(), "rz") != 0 && dsz->RawOutput().find("slow.bin: ") != std::string::npos; },
        kTransfer))
        << dsz->RawOutput();
    return dsz;
  }

  const std::string sent_ = e2e::BinaryBytes(400000, 9);
  std::unique_ptr<e2e::LoopbackLine::Remote> sender_;
};

// Started with INT and QUIT ignored (a shell's background job), the driver leaves them to the
// shell, and so does lrzsz: a Ctrl-C or Ctrl-\ to the job's group ends nothing, and the file comes.
TEST_F(LrzszPartWay, AsABackgroundJobLeavesCtrlCToTheShell) {
  std::unique_ptr<e2e::PtySession> dsz = ReceiveWithRzRunning("trap '' INT QUIT;");
  kill(-dsz->Pid(), SIGINT);
  kill(-dsz->Pid(), SIGQUIT);
  const e2e::ExitStatus status = dsz->WaitExit(kTransfer);
  ASSERT_TRUE(status.finished) << dsz->RawOutput();
  EXPECT_TRUE(status.exited && status.code == 0) << dsz->RawOutput();
  EXPECT_NE(dsz->RawOutput().find("DSZ: received 1 file, 400000 bytes"), std::string::npos) << dsz->RawOutput();
  EXPECT_EQ(run_.ReadFile("slow.bin"), sent_);
}

// lrzsz ended by a signal the driver did not send (here KILL from outside): named so, not taken
// for the far end's silence.
TEST_F(LrzszPartWay, LrzszKilledFromOutsideIsSaidSo) {
  std::unique_ptr<e2e::PtySession> dsz = ReceiveWithRzRunning("");
  kill(ChildRunning(dsz->Pid(), "rz"), SIGKILL);
  const e2e::ExitStatus status = dsz->WaitExit(kTransfer);
  ASSERT_TRUE(status.finished) << dsz->RawOutput();
  EXPECT_TRUE(status.exited && status.code == 1) << dsz->RawOutput();
  EXPECT_NE(dsz->RawOutput().find("DSZ: receiving failed: rz was ended by SIGKILL, a signal this driver did not send"),
            std::string::npos)
      << dsz->RawOutput();
  sender_->Kill();
}

}  // namespace
