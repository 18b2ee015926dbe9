// V-KAR's drivers beside the real terminal programs a user has on the line: minicom suspended to
// the shell the driver is started from lends its line, and C-Kermit lends it to a driver run
// with `!`; minicom and the drivers refuse a line the other holds, whichever name each is given
// for it (the device's own path or a link), and two links of the same name to two devices do
// not block each other; picocom and the drivers keep each other off a line by its flock. minicom keeps its lock files in the machine's lock directory, so the
// drivers use that one too, and the links' names are this run's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "loopback_line.h"
#include "session_output.h"
#include "test_bytes.h"
#include "vkar_run.h"

namespace {

using e2e::BinaryBytes;
using e2e::Milliseconds;

constexpr Milliseconds kTransfer{90000};
constexpr Milliseconds kBounded{30000};
const std::string kDsz = std::string(VKAR_BUILD_DIR) + "/drivers/DSZ";
const std::string kLockDir = "/var/lock";  // where Debian's minicom and C-Kermit put their locks

std::string LockText(pid_t pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

std::string Now(const std::string& path) {
  return std::filesystem::exists(path) ? e2e::ReadWholeFile(path) : std::string("(none)");
}

// The state letter of process pid ('T' stopped), or '?' when it has gone.
char StateOf(pid_t pid) {
  const std::string stat = e2e::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(") ");
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// The line's settings as a program on it finds them.
std::optional<termios> SettingsOf(const std::string& device) {
  const int fd = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  termios settings{};
  const bool read = tcgetattr(fd, &settings) == 0;
  close(fd);
  if (!read) return std::nullopt;
  return settings;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b) &&
         std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// A run with loopback lines, links to their near ends named by this run, and the terminal
// programs and the driver started in pseudo-terminals with the machine's lock directory.
class TerminalPrograms : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kLockDir.c_str(), W_OK) != 0) GTEST_SKIP() << kLockDir << " cannot be written here";
    for (const char* program : {"/usr/bin/minicom", "/usr/bin/kermit", "/usr/bin/picocom"}) {
      ASSERT_EQ(access(program, X_OK), 0) << program << " is missing: run scripts/install-deps.sh";
    }
    line_ = e2e::LineWithRemoteDir(run_.Dir());
    ASSERT_TRUE(line_->Ready()) << line_->Log();
    device_ = std::filesystem::canonical(line_->Local()).string();
    name_ = "vkar-e2e-" + std::to_string(getpid());
    std::filesystem::create_directory(run_.PathOf("a"));
    link_ = run_.PathOf("a/" + name_);
    std::filesystem::create_symlink(device_, link_);
    run_.WriteFile("data.bin", data_);
    // minicom's settings: no modem commands on the line as it starts and ends. (Its -o, which
    // would skip them, skips its lock file too.)
    run_.WriteFile(".minirc.dfl", "pu minit\npu mreset\n");
    // The driver as a user starts it from the terminal program's shell, and how it ended.
    run_.WriteFile("send.sh", "\"$DSZ\" port 2 sz data.bin; echo \"driver ended: $?\"\n");
  }
  // Lock files a program killed here could not remove, of this run's names.
  void TearDown() override {
    sessions_.clear();
    std::error_code ignored;
    for (const std::string& path : LockFilesOfTheLine()) std::filesystem::remove(path, ignored);
  }

  // The names minicom and the drivers lock this run's line by.
  std::vector<std::string> LockFilesOfTheLine() const {
    const std::string number = std::filesystem::path(device_).filename().string();
    return {kLockDir + "/LCK.." + number, kLockDir + "/LCK..pts_" + number, kLockDir + "/LCK.." + name_};
  }

  e2e::PtySession& Start(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env = {}) {
    e2e::SessionOptions options;
    options.argv = std::move(argv);
    options.workingDirectory = run_.Dir();
    options.setEnv = {{"HOME", run_.Dir()},  // none of the user's own settings
                      {"VKAR_LOCK_DIR", kLockDir},
                      {"VKAR_ANSWER_SECONDS", "20"},
                      {"DSZ", kDsz},
                      {"PS1", "$ "}};
    for (auto& pair : env) options.setEnv.push_back(std::move(pair));
    sessions_.push_back(std::make_unique<e2e::PtySession>(std::move(options)));
    return *sessions_.back();
  }

  // minicom on the line by the name given; returns its session once its lock file names it.
  e2e::PtySession& StartMinicom(const std::string& port, const std::string& lockFile) {
    e2e::PtySession& minicom = Start({"/usr/bin/minicom", "-D", port});
    EXPECT_TRUE(e2e::WaitForChange(kLockDir, [&] { return Now(lockFile) == LockText(minicom.Pid()); }, kTransfer))
        << Now(lockFile) << minicom.RawOutput();
    return minicom;
  }

  // The driver sending data.bin by Zmodem on port, as a user starts it by hand.
  e2e::PtySession& StartDriver(const std::string& port) {
    return Start({kDsz, "port", "3", "sz", "data.bin"}, {{"VKAR_PORT3", port}});
  }

  // Ctrl-A Q and Enter for "Leave without reset? Yes": minicom ends, its lock file removed.
  static void Quit(e2e::PtySession& minicom) {
    minicom.SendKeys("\x01q");
    ASSERT_TRUE(minicom.WaitUntil(
        [&] { return minicom.RawOutput().find("Leave without reset?") != std::string::npos; }, kBounded))
        << minicom.RawOutput();
    minicom.SendKeys("\r");
    EXPECT_TRUE(minicom.WaitExit(kBounded).finished);
  }

  e2e::LoopbackLine::Remote Receiver(e2e::LoopbackLine& line, const std::string& dir) {
    return line.RunRemote({"rz", "--binary"}, dir, run_.PathOf("remote.log"));
  }
  void ExpectArrived(const std::string& dir) const {
    EXPECT_TRUE(e2e::ReadWholeFile(dir + "/data.bin") == data_) << "the file arrives whole";
  }

  e2e::VkarRun run_;
  std::unique_ptr<e2e::LoopbackLine> line_;
  std::string device_;  // /dev/pts/N
  std::string name_;    // the links' name
  std::string link_;    // a/NAME, to the line's device
  const std::string data_ = BinaryBytes(40000, 11);
  std::vector<std::unique_ptr<e2e::PtySession>> sessions_;
};

// ---------------------------------------------------------------------------------------------
// The terminal program lends its line.

// minicom has no shell escape: Ctrl-A J suspends it to the shell, holding the line and its lock
// file. The driver started there borrows the line, says whose it is, and gives it back as it
// found it; `fg` gives it to minicom again, which then shows what arrives.
TEST_F(TerminalPrograms, SuspendedMinicomLendsItsLine) {
  e2e::PtySession& shell = Start({"/bin/bash", "--norc", "--noprofile", "-i"}, {{"VKAR_PORT2", link_}});
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.RawOutput().find("$ ") != std::string::npos; }, kBounded))
      << shell.RawOutput();
  const std::string lockFile = kLockDir + "/LCK.." + name_;
  shell.SendKeys("minicom -D " + link_ + "\r");
  ASSERT_TRUE(e2e::WaitForChange(kLockDir, [&] { return std::filesystem::exists(lockFile); }, kTransfer))
      << shell.RawOutput();
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.RawOutput().find("CTRL-A Z") != std::string::npos; }, kBounded))
      << shell.RawOutput();
  const std::string held = Now(lockFile);
  const pid_t minicom = std::stoi(held);
  ASSERT_EQ(held, LockText(minicom));

  shell.SendKeys("\x01j");
  ASSERT_TRUE(shell.WaitUntil([&] { return StateOf(minicom) == 'T'; }, kBounded)) << shell.RawOutput();
  const std::optional<termios> before = SettingsOf(link_);
  ASSERT_TRUE(before);
  e2e::LoopbackLine::Remote receiver = Receiver(*line_, run_.PathOf("remote"));
  shell.SendKeys("sh send.sh\r");
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.RawOutput().find("driver ended: ") != std::string::npos; },
                              kTransfer))
      << shell.RawOutput();
  const std::string output = shell.RawOutput();
  EXPECT_NE(output.find("driver ended: 0"), std::string::npos) << output;
  EXPECT_NE(output.find("DSZ: the line of minicom, process " + std::to_string(minicom) +
                        ", which is stopped: lent for this transfer\r\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(receiver.Wait(kTransfer), 0) << e2e::ReadWholeFile(run_.PathOf("remote.log"));
  ExpectArrived(run_.PathOf("remote"));
  EXPECT_EQ(Now(lockFile), held) << "minicom's lock file is as it left it";
  const std::optional<termios> after = SettingsOf(link_);
  ASSERT_TRUE(after);
  EXPECT_TRUE(SameSettings(*before, *after)) << "the line's settings are given back as found";
  EXPECT_EQ(StateOf(minicom), 'T') << "minicom stays stopped until fg";

  shell.SendKeys("fg\r");
  ASSERT_TRUE(shell.WaitUntil([&] { return StateOf(minicom) != 'T'; }, kBounded)) << shell.RawOutput();
  const int far = open(run_.PathOf("line/far").c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(far, 0);
  const std::string hello = "hello from the far end";
  ASSERT_EQ(write(far, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  close(far);
  EXPECT_TRUE(shell.WaitUntil([&] { return shell.RawOutput().find(hello) != std::string::npos; }, kBounded))
      << "minicom has the line again";
  shell.SendKeys("\x01q");
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.RawOutput().find("Leave without reset?") != std::string::npos; },
                              kBounded));
  shell.SendKeys("\r");
  EXPECT_TRUE(e2e::WaitForChange(kLockDir, [&] { return !std::filesystem::exists(lockFile); }, kBounded))
      << "minicom ends and removes its lock file";
  shell.SendKeys("exit\r");
  EXPECT_TRUE(shell.WaitExit(kBounded).finished);
}

// C-Kermit runs the driver as its child with `!`: the line it holds (its lock file is the
// port's own name) is lent without a word, and its lock file stays.
TEST_F(TerminalPrograms, KermitLendsItsLineToADriverRunWithTheBang) {
  e2e::PtySession& kermit = Start({"/usr/bin/kermit", "-Y", "-C",
                                   "set line " + link_ + ", set carrier-watch off, set exit warning off"},
                                  {{"VKAR_PORT2", link_}});
  const std::string lockFile = LockFilesOfTheLine()[0];
  ASSERT_TRUE(e2e::WaitForChange(kLockDir, [&] { return Now(lockFile) == LockText(kermit.Pid()); }, kTransfer))
      << Now(lockFile) << kermit.RawOutput();
  ASSERT_TRUE(kermit.WaitUntil([&] { return kermit.RawOutput().find("Kermit>") != std::string::npos; }, kBounded))
      << kermit.RawOutput();
  e2e::LoopbackLine::Remote receiver = Receiver(*line_, run_.PathOf("remote"));
  kermit.SendKeys("! sh send.sh\r");
  ASSERT_TRUE(kermit.WaitUntil([&] { return kermit.RawOutput().find("driver ended: ") != std::string::npos; },
                               kTransfer))
      << kermit.RawOutput();
  const std::string output = kermit.RawOutput();
  EXPECT_NE(output.find("driver ended: 0"), std::string::npos) << output;
  EXPECT_EQ(output.find("in use"), std::string::npos) << output;
  EXPECT_EQ(receiver.Wait(kTransfer), 0) << e2e::ReadWholeFile(run_.PathOf("remote.log"));
  ExpectArrived(run_.PathOf("remote"));
  EXPECT_EQ(Now(lockFile), LockText(kermit.Pid())) << "Kermit's lock file stays";
  for (const std::string& path : {LockFilesOfTheLine()[1], LockFilesOfTheLine()[2]}) {
    EXPECT_EQ(Now(path), "(none)") << "the driver's own are given back: " << path;
  }
  kermit.SendKeys("exit\r");
  EXPECT_TRUE(kermit.WaitExit(kBounded).finished);
  EXPECT_EQ(Now(lockFile), "(none)");
}

// minicom runs the driver as a file transfer protocol entry (here of its download menu, Ctrl-A
// R, which asks for no file name; the entry sends all the same), full screen, its standard input and output not given to the line. minicom removes its lock file
// while the entry runs and makes it again afterwards; meanwhile the driver holds the line by
// its own lock files and minicom's names.
TEST_F(TerminalPrograms, MinicomRunsTheDriverAsAFileTransferProtocol) {
  const std::string entry = run_.PathOf("entry.sh");
  const std::string seen = run_.PathOf("seen");
  run_.WriteFile("entry.sh", "#!/bin/sh\nls /var/lock/ >'" + seen + "'\nexec sh '" + run_.PathOf("send.sh") + "'\n");
  std::filesystem::permissions(entry, std::filesystem::perms::owner_all);
  run_.WriteFile(".minirc.dfl", "pu minit\npu mreset\npu pname1 NDYNNvkar\npu pprog1 " + entry + "\n");
  const std::string lockFile = kLockDir + "/LCK.." + name_;
  e2e::PtySession& minicom = Start({"/usr/bin/minicom", "-D", link_}, {{"VKAR_PORT2", link_}});
  ASSERT_TRUE(e2e::WaitForChange(kLockDir, [&] { return Now(lockFile) == LockText(minicom.Pid()); }, kTransfer))
      << minicom.RawOutput();
  ASSERT_TRUE(minicom.WaitUntil([&] { return minicom.RawOutput().find("CTRL-A Z") != std::string::npos; }, kBounded));
  e2e::LoopbackLine::Remote receiver = Receiver(*line_, run_.PathOf("remote"));
  minicom.SendKeys("\x01r");
  // The Enter goes once the whole menu is drawn: on a loaded machine the entry's name shows well
  // before the menu reads a key, and an Enter sent then was seen to do nothing.
  ASSERT_TRUE(minicom.WaitUntil(
      [&] {
        const std::string output = minicom.RawOutput();
        const std::size_t menu = output.find("[Download]");
        return menu != std::string::npos && output.find("+-------------+", menu) != std::string::npos;
      },
      kBounded))
      << minicom.RawOutput();
  minicom.SendKeys("\r");
  ASSERT_TRUE(minicom.WaitUntil([&] { return minicom.RawOutput().find("driver ended: ") != std::string::npos; },
                                kTransfer))
      << minicom.RawOutput();
  const std::string output = minicom.RawOutput();
  EXPECT_NE(output.find("driver ended: 0"), std::string::npos) << output;
  EXPECT_EQ(receiver.Wait(kTransfer), 0) << e2e::ReadWholeFile(run_.PathOf("remote.log"));
  ExpectArrived(run_.PathOf("remote"));
  EXPECT_EQ(e2e::ReadWholeFile(seen).find("LCK.." + name_), std::string::npos)
      << "minicom's lock file is gone while the entry runs:\n" << e2e::ReadWholeFile(seen);
  minicom.SendKeys("\r");
  EXPECT_TRUE(e2e::WaitForChange(kLockDir, [&] { return Now(lockFile) == LockText(minicom.Pid()); }, kBounded))
      << "minicom makes it again: " << Now(lockFile);
  for (const std::string& path : {LockFilesOfTheLine()[0], LockFilesOfTheLine()[1]}) {
    EXPECT_EQ(Now(path), "(none)") << "the driver's are given back: " << path;
  }
  Quit(minicom);
}

// ---------------------------------------------------------------------------------------------
// Each refuses the line the other holds, by either name.

enum class Given { kDevicePath, kLink };
const char* const kGivenNames[] = {"ByTheDevicesPath", "ByALink"};
void PrintTo(Given given, std::ostream* os) { *os << kGivenNames[static_cast<int>(given)]; }

class MinicomOnAHeldLine : public TerminalPrograms, public testing::WithParamInterface<Given> {};

TEST_P(MinicomOnAHeldLine, IsRefused) {
  // The driver holds the line, given the link, its far end silent: it waits for an answer.
  e2e::PtySession& driver = Start({kDsz, "port", "3", "rz"}, {{"VKAR_PORT3", link_}, {"VKAR_ANSWER_SECONDS", "60"}});
  ASSERT_TRUE(driver.WaitUntil([&] { return driver.RawOutput().find("receiving by Zmodem") != std::string::npos; },
                               kTransfer))
      << driver.RawOutput();
  for (const std::string& path : LockFilesOfTheLine()) EXPECT_EQ(Now(path), LockText(driver.Pid())) << path;

  const std::string port = GetParam() == Given::kDevicePath ? device_ : link_;
  e2e::PtySession& minicom = Start({"/usr/bin/minicom", "-D", port});
  const e2e::ExitStatus status = minicom.WaitExit(kBounded);
  ASSERT_TRUE(status.finished) << "minicom opened the line:\n" << minicom.RawOutput();
  EXPECT_NE(minicom.RawOutput().find("Device " + port + " is locked."), std::string::npos) << minicom.RawOutput();
  for (const std::string& path : LockFilesOfTheLine()) EXPECT_EQ(Now(path), LockText(driver.Pid())) << path;

  driver.Signal(SIGTERM);
  ASSERT_TRUE(driver.WaitExit(kTransfer).finished);
  for (const std::string& path : LockFilesOfTheLine()) EXPECT_EQ(Now(path), "(none)") << "given back: " << path;
}

INSTANTIATE_TEST_SUITE_P(TerminalPrograms, MinicomOnAHeldLine, testing::Values(Given::kDevicePath, Given::kLink),
                         [](const testing::TestParamInfo<Given>& p) { return kGivenNames[static_cast<int>(p.param)]; });

// minicom given one name for the line, the driver the other.
class DriverOnMinicomsLine : public TerminalPrograms, public testing::WithParamInterface<Given> {};

TEST_P(DriverOnMinicomsLine, IsRefusedNamingMinicom) {
  const bool minicomByLink = GetParam() == Given::kLink;
  const std::string number = std::filesystem::path(device_).filename().string();
  const std::string lockFile = kLockDir + (minicomByLink ? "/LCK.." + name_ : "/LCK..pts_" + number);
  e2e::PtySession& minicom = StartMinicom(minicomByLink ? link_ : device_, lockFile);
  const std::string port = minicomByLink ? device_ : link_;
  const int far = open(run_.PathOf("line/far").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(far, 0);
  char byte;
  while (read(far, &byte, 1) == 1) {
  }  // what minicom said as it opened the line

  e2e::PtySession& driver = StartDriver(port);
  const e2e::ExitStatus status = driver.WaitExit(kBounded);
  const std::string output = driver.RawOutput();
  ASSERT_TRUE(status.finished) << output;
  EXPECT_TRUE(status.exited && status.code != 0) << output;
  EXPECT_NE(output.find("DSZ: " + port + " is in use: process " + std::to_string(minicom.Pid()) +
                        " (minicom) holds its lock file " + lockFile + "; end that program or choose another port"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("by Zmodem"), std::string::npos) << "no transfer starts:\n" << output;
  EXPECT_LT(read(far, &byte, 1), 1) << "nothing went out on the line";
  close(far);
  EXPECT_EQ(Now(lockFile), LockText(minicom.Pid()));
  Quit(minicom);
  EXPECT_EQ(Now(lockFile), "(none)");
}

INSTANTIATE_TEST_SUITE_P(TerminalPrograms, DriverOnMinicomsLine, testing::Values(Given::kDevicePath, Given::kLink),
                         [](const testing::TestParamInfo<Given>& p) {
                           return std::string("MinicomGivenTheOther") + kGivenNames[static_cast<int>(p.param)];
                         });

// picocom holds a flock on the line, and takes none where the driver holds one.
TEST_F(TerminalPrograms, PicocomAndTheDriverRefuseTheLineTheOtherHolds) {
  {
    e2e::PtySession& picocom = Start({"/usr/bin/picocom", "--noreset", link_});
    ASSERT_TRUE(picocom.WaitUntil([&] { return picocom.RawOutput().find("Terminal ready") != std::string::npos; },
                                  kBounded))
        << picocom.RawOutput();
    e2e::PtySession& driver = StartDriver(device_);
    const e2e::ExitStatus status = driver.WaitExit(kBounded);
    ASSERT_TRUE(status.finished) << driver.RawOutput();
    EXPECT_TRUE(status.exited && status.code != 0) << driver.RawOutput();
    EXPECT_NE(driver.RawOutput().find("DSZ: " + device_ + " is in use: process " + std::to_string(picocom.Pid()) +
                                      " (picocom) holds its lock (flock)"),
              std::string::npos)
        << driver.RawOutput();
    picocom.SendKeys("\x01\x11");  // Ctrl-A Ctrl-Q: quit without a reset
    ASSERT_TRUE(picocom.WaitExit(kBounded).finished) << picocom.RawOutput();
  }
  e2e::PtySession& driver = Start({kDsz, "port", "3", "rz"}, {{"VKAR_PORT3", link_}, {"VKAR_ANSWER_SECONDS", "60"}});
  ASSERT_TRUE(driver.WaitUntil([&] { return driver.RawOutput().find("receiving by Zmodem") != std::string::npos; },
                               kTransfer))
      << driver.RawOutput();
  e2e::PtySession& picocom = Start({"/usr/bin/picocom", link_});
  const e2e::ExitStatus status = picocom.WaitExit(kBounded);
  ASSERT_TRUE(status.finished) << "picocom opened the line:\n" << picocom.RawOutput();
  EXPECT_NE(picocom.RawOutput().find("cannot lock " + link_), std::string::npos) << picocom.RawOutput();
  driver.Signal(SIGTERM);
  EXPECT_TRUE(driver.WaitExit(kTransfer).finished);
}

// minicom on a/NAME, a link to one line; the driver on b/NAME, a link of the same name to
// another: minicom's lock file LCK..NAME is of the one line alone, and the transfer goes ahead.
TEST_F(TerminalPrograms, SameNamedLinksToTwoLinesDoNotBlockEachOther) {
  const std::string lockFile = kLockDir + "/LCK.." + name_;
  e2e::PtySession& minicom = StartMinicom(link_, lockFile);
  std::filesystem::create_directory(run_.PathOf("b"));
  std::filesystem::create_directory(run_.PathOf("b/line"));
  std::filesystem::create_directory(run_.PathOf("b/remote"));
  e2e::LoopbackLine other(run_.PathOf("b/line"));
  ASSERT_TRUE(other.Ready()) << other.Log();
  const std::string otherLink = run_.PathOf("b/" + name_);
  std::filesystem::create_symlink(std::filesystem::canonical(other.Local()), otherLink);
  const std::string otherNumber = std::filesystem::canonical(other.Local()).filename().string();
  const std::vector<std::string> otherLocks = {kLockDir + "/LCK.." + otherNumber, kLockDir + "/LCK..pts_" + otherNumber};
  e2e::LoopbackLine::Remote receiver = Receiver(other, run_.PathOf("b/remote"));

  e2e::PtySession& driver = StartDriver(otherLink);
  // The port's own lock file and minicom's name of the other line are made.
  ASSERT_TRUE(e2e::WaitForChange(kLockDir, [&] {
    return Now(otherLocks[0]) == LockText(driver.Pid()) && Now(otherLocks[1]) == LockText(driver.Pid());
  }, kTransfer)) << Now(otherLocks[0]) << Now(otherLocks[1]) << driver.RawOutput();
  const e2e::ExitStatus status = driver.WaitExit(kTransfer);
  const std::string output = driver.RawOutput();
  ASSERT_TRUE(status.finished) << output;
  EXPECT_TRUE(status.exited && status.code == 0) << output;
  EXPECT_EQ(receiver.Wait(kTransfer), 0) << e2e::ReadWholeFile(run_.PathOf("remote.log"));
  ExpectArrived(run_.PathOf("b/remote"));
  EXPECT_EQ(Now(lockFile), LockText(minicom.Pid())) << "minicom's lock file is its own";
  for (const std::string& path : otherLocks) EXPECT_EQ(Now(path), "(none)") << path;
  Quit(minicom);
  std::error_code ignored;
  for (const std::string& path : otherLocks) std::filesystem::remove(path, ignored);
}

}  // namespace
