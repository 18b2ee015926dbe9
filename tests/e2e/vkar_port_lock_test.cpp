// The port's locks: the adapters in drivers/ take the UUCP lock file and an exclusive flock on
// the device, as minicom and picocom do, refuse a port another program holds, take over a stale
// lock file, go ahead under a lock of the program that started them, and give the locks back
// on every way out. Run on a loopback serial line with plain lrzsz on the far end; the lock
// directory is the run's own (VKAR_LOCK_DIR) except in the one test of the default place.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "loopback_line.h"
#include "platform/testing/ended_process.h"
#include "platform/testing/planted_paths.h"
#include "session_output.h"
#include "test_bytes.h"
#include "vkar_run.h"
#include "vkar_words.h"

extern char** environ;

namespace {

using e2e::BinaryBytes;
using e2e::CountOf;
using e2e::Flockable;
using e2e::Milliseconds;
using platform::EndedProcess;
using platform::PlantAt;
using platform::WhatIsAt;

constexpr Milliseconds kTransfer{90000};
const std::string kDrivers = std::string(VKAR_BUILD_DIR) + "/drivers";  // the checkout's adapters, built

// A lock file's text as the UUCP convention has it: ten digits, right-aligned, and a line feed.
std::string LockText(pid_t pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// A process started in a process group of its own, killed with all it started when dropped.
class Holder {
 public:
  explicit Holder(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~Holder() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A loopback line on port 2, a lock directory, and the adapters run on their own in a terminal.
class PortLocks : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(run_.PathOf("locks"));
    line_ = e2e::LineWithRemoteDir(run_.Dir());
    ASSERT_TRUE(line_->Ready()) << line_->Log();
    // The line's name is a link to the pseudo-terminal; the lock is named after the device.
    lockName_ = "LCK.." + std::filesystem::canonical(line_->Local()).filename().string();
  }

  std::string LockDir() const { return run_.PathOf("locks"); }
  // minicom's name for the lock of the line's device, /dev/pts/N: LCK..pts_N.
  std::string MinicomNameBelowDev() const {
    return "LCK..pts_" + std::filesystem::canonical(line_->Local()).filename().string();
  }
  std::string LockPath() const { return LockDir() + "/" + lockName_; }
  std::string LockNow() const {
    return std::filesystem::exists(LockPath()) ? e2e::ReadWholeFile(LockPath()) : std::string("(none)");
  }

  // argv: the program and its words; "DSZ" and "wxterm" are the drivers of drivers/, started
  // as V-KAR's command lines start them. lockDir empty: VKAR_LOCK_DIR unset.
  std::unique_ptr<e2e::PtySession> Start(std::vector<std::string> argv, const std::string& answerSeconds = "20",
                                         std::vector<std::pair<std::string, std::string>> env = {}) {
    if (argv[0] == "DSZ" || argv[0] == "wxterm") argv[0] = kDrivers + "/" + argv[0];
    e2e::SessionOptions options;
    options.argv = std::move(argv);
    options.workingDirectory = run_.Dir();
    options.unsetEnv = {"VKAR_LOCK_DIR"};
    options.setEnv = {{"VKAR_PORT2", line_->Local()}, {"VKAR_COMPORT", "2"}, {"VKAR_ANSWER_SECONDS", answerSeconds}};
    bool lockDirGiven = false;
    for (auto& [name, value] : env) {
      lockDirGiven |= name == "VKAR_LOCK_DIR";
      options.setEnv.emplace_back(std::move(name), std::move(value));
    }
    if (!lockDirGiven) options.setEnv.emplace_back("VKAR_LOCK_DIR", LockDir());
    return std::make_unique<e2e::PtySession>(std::move(options));
  }

  e2e::LoopbackLine::Remote Remote(const std::vector<std::string>& argv) {
    return line_->RunRemote(argv, run_.PathOf("remote"), run_.PathOf("remote.log"));
  }
  std::string RemoteLog() const { return e2e::ReadWholeFile(run_.PathOf("remote.log")); }

  bool WaitForLock(const std::string& text, Milliseconds timeout = kTransfer) const {
    return e2e::WaitForChange(LockDir(), [&] { return LockNow() == text; }, timeout);
  }

  // An upload of data.bin by Zmodem to rz on the far end, from the command given (the adapter,
  // or a program that starts it); the file must arrive whole.
  void ExpectUploadThrough(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env,
                           std::string* output) {
    const std::string data = BinaryBytes(50000, 7);
    run_.WriteFile("data.bin", data);
    e2e::LoopbackLine::Remote receiver = Remote({"rz", "--binary"});
    std::unique_ptr<e2e::PtySession> adapter = Start(std::move(argv), "20", std::move(env));
    const e2e::ExitStatus status = adapter->WaitExit(kTransfer);
    *output = adapter->RawOutput();
    ASSERT_TRUE(status.finished);
    EXPECT_TRUE(status.exited && status.code == 0) << status.code << " " << *output;
    EXPECT_EQ(receiver.Wait(kTransfer), 0) << RemoteLog();
    EXPECT_TRUE(e2e::ReadWholeFile(run_.PathOf("remote/data.bin")) == data) << "the file arrives whole";
  }

  e2e::VkarRun run_;
  std::unique_ptr<e2e::LoopbackLine> line_;
  std::string lockName_;
};

// ---------------------------------------------------------------------------------------------
// Another program holds the port: refused before a byte goes out, the holder named.

// The lock file of a holder: the port's own name (LCK..N for /dev/pts/N), or one of minicom's,
// written as minicom 2.8 writes it: LCK..pts_N (the path below /dev) for /dev/pts/N, LCK..local
// for the link line/local (the link's own name).
enum class HeldBy { kLockFile, kFlock, kFlockOfAnEndedTaker, kLockFileBelowDev, kLockFileOfTheLink };

struct HolderCase {
  const char* name;
  HeldBy heldBy;
  std::vector<std::string> adapter;
  const char* refusal;  // in the adapter's output, PID the holder's
};
void PrintTo(const HolderCase& c, std::ostream* os) { *os << c.name; }

const HolderCase kHolderCases[] = {
    {"LockFileOfASleepRefusesAReceive", HeldBy::kLockFile, {"DSZ", "port", "2", "rz"},
     "is in use: process PID (sleep) holds its lock file"},
    {"LockFileOfASleepRefusesASend", HeldBy::kLockFile, {"DSZ", "port", "2", "sz", "data.bin"},
     "is in use: process PID (sleep) holds its lock file"},
    {"LockFileOfASleepRefusesXmodem", HeldBy::kLockFile, {"wxterm"},
     "is in use: process PID (sleep) holds its lock file"},
    {"MinicomsLockFileBelowDevRefusesAReceive", HeldBy::kLockFileBelowDev, {"DSZ", "port", "2", "rz"},
     "is in use: process PID (sleep) holds its lock file"},
    {"MinicomsLockFileBelowDevRefusesXmodem", HeldBy::kLockFileBelowDev, {"wxterm"},
     "is in use: process PID (sleep) holds its lock file"},
    {"MinicomsLockFileOfTheLinkRefusesASend", HeldBy::kLockFileOfTheLink, {"DSZ", "port", "2", "sz", "data.bin"},
     "is in use: process PID (sleep) holds its lock file"},
    {"FlockOfAnotherProgramRefusesAReceive", HeldBy::kFlock, {"DSZ", "port", "2", "rz"},
     "is in use: process PID (flock) holds its lock (flock)"},
    {"FlockOfAnotherProgramRefusesXmodem", HeldBy::kFlock, {"wxterm"},
     "is in use: process PID (flock) holds its lock (flock)"},
    // The process that took the flock has ended; the one that keeps its descriptor is named.
    {"FlockKeptByAnotherProgramRefusesASend", HeldBy::kFlockOfAnEndedTaker, {"DSZ", "port", "2", "sz", "data.bin"},
     "is in use: another program holds its lock (flock): PID (sleep);"},
};

class PortHeld : public PortLocks, public testing::WithParamInterface<HolderCase> {};

TEST_P(PortHeld, IsRefusedNamingTheHolder) {
  const HolderCase& c = GetParam();
  run_.WriteFile("data.bin", BinaryBytes(2000, 5));
  std::unique_ptr<Holder> holder;
  const std::string heldName = c.heldBy == HeldBy::kLockFileBelowDev ? MinicomNameBelowDev()
                               : c.heldBy == HeldBy::kLockFileOfTheLink ? "LCK..local"
                                                                        : lockName_;
  const bool byLockFile = c.heldBy == HeldBy::kLockFile || c.heldBy == HeldBy::kLockFileBelowDev ||
                          c.heldBy == HeldBy::kLockFileOfTheLink;
  if (byLockFile) {
    // It keeps the line open, as a terminal program does: minicom's names count only then.
    holder = std::make_unique<Holder>(std::vector<std::string>{
        "sh", "-c", "exec 8<>\"$1\"; : >\"$2\"; exec sleep 60", "sh", line_->Local(), run_.PathOf("held")});
    ASSERT_GT(holder->Pid(), 0);
    ASSERT_TRUE(e2e::WaitForChange(run_.Dir(), [&] { return run_.Exists("held"); }, kTransfer));
    run_.WriteFile("locks/" + heldName, LockText(holder->Pid()));
  } else if (c.heldBy == HeldBy::kFlock) {
    // flock(1) takes the lock, then starts the command, which says so.
    holder = std::make_unique<Holder>(std::vector<std::string>{
        "flock", line_->Local(), "sh", "-c", ": >\"$1\"; exec sleep 60", "sh", run_.PathOf("held")});
    ASSERT_TRUE(e2e::WaitForChange(run_.Dir(), [&] { return run_.Exists("held"); }, kTransfer));
  } else {
    // flock(1) locks the shell's descriptor and ends; the shell becomes a sleep that keeps it.
    holder = std::make_unique<Holder>(std::vector<std::string>{
        "sh", "-c", "exec 8<>\"$1\"; flock -n 8 && : >\"$2\" && exec sleep 60", "sh", line_->Local(),
        run_.PathOf("held")});
    ASSERT_TRUE(e2e::WaitForChange(run_.Dir(), [&] { return run_.Exists("held"); }, kTransfer));
  }
  const int far = open(run_.PathOf("line/far").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(far, 0);

  std::unique_ptr<e2e::PtySession> adapter = Start(c.adapter);
  const e2e::ExitStatus status = adapter->WaitExit(kTransfer);
  ASSERT_TRUE(status.finished);
  EXPECT_TRUE(status.exited && status.code != 0);
  const std::string output = adapter->RawOutput();
  std::string refusal = c.refusal;
  refusal.replace(refusal.find("PID"), 3, std::to_string(holder->Pid()));
  if (byLockFile) refusal += " " + LockDir() + "/" + heldName + ";";
  EXPECT_NE(output.find(refusal), std::string::npos) << refusal << " in:\n" << output;
  EXPECT_EQ(output.find("by Zmodem"), std::string::npos) << "no transfer starts:\n" << output;
  EXPECT_EQ(output.find("send or receive"), std::string::npos) << "no question asked:\n" << output;

  // Nothing went out on the line. (The adapter has ended: what it wrote is on its way or here.)
  pollfd waitFor{far, POLLIN, 0};
  EXPECT_EQ(poll(&waitFor, 1, 500), 0) << "bytes arrived at the far end";
  close(far);
  if (byLockFile) {
    EXPECT_EQ(e2e::ReadWholeFile(LockDir() + "/" + heldName), LockText(holder->Pid()))
        << "the holder's lock file is left as it was";
  }
  if (c.heldBy != HeldBy::kLockFile) {
    EXPECT_EQ(LockNow(), "(none)") << "the refused adapter leaves no lock file behind";
  }
  if (!byLockFile) {
    EXPECT_FALSE(Flockable(line_->Local())) << "the holder keeps its flock";
  }
}

INSTANTIATE_TEST_SUITE_P(Adapters, PortHeld, testing::ValuesIn(kHolderCases),
                         [](const testing::TestParamInfo<HolderCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// While V-KAR's Zmodem download runs, the port is locked as picocom and minicom see it.

TEST_F(PortLocks, ATransferThroughVkarHoldsBothLocksAndGivesThemBack) {
  run_.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::SessionOptions options;
  options.setEnv = {{"VKAR_PORT2", line_->Local()}, {"VKAR_LOCK_DIR", LockDir()}, {"VKAR_ANSWER_SECONDS", "60"}};
  e2e::PtySession& vkar = run_.Start(std::move(options));
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("dz\r");  // the far end stays silent for now: the receiver waits

  // The receiver starts once both locks are taken.
  ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.RawOutput().find("receiving by Zmodem") != std::string::npos; },
                             kTransfer));
  const std::string lock = LockNow();
  EXPECT_EQ(lock.find_first_not_of(' '), lock.find_first_of("123456789")) << "right-aligned: [" << lock << "]";
  const pid_t holder = std::stoi(lock);
  EXPECT_EQ(lock, LockText(holder));
  EXPECT_EQ(e2e::ReadWholeFile("/proc/" + std::to_string(holder) + "/comm"), "DSZ\n") << "the adapter's own PID";
  EXPECT_FALSE(Flockable(line_->Local())) << "a second program cannot flock the device";

  // A second adapter on the same port is refused, naming the first.
  std::unique_ptr<e2e::PtySession> second = Start({"DSZ", "port", "2", "rz"});
  ASSERT_TRUE(second->WaitExit(kTransfer).finished);
  EXPECT_NE(second->RawOutput().find("is in use: process " + std::to_string(holder) + " (DSZ)"), std::string::npos)
      << second->RawOutput();
  EXPECT_EQ(LockNow(), lock) << "the refused adapter leaves the first one's lock alone";

  const std::string incoming = BinaryBytes(40000, 6);
  std::ofstream(run_.PathOf("remote/incoming.bin"), std::ios::binary) << incoming;
  e2e::LoopbackLine::Remote sender = Remote({"sz", "--binary", "incoming.bin"});
  ASSERT_TRUE(vkar.WaitForText(1, 1, e2e::kNotice, kTransfer)) << Screen(vkar) << RemoteLog();
  EXPECT_EQ(sender.Wait(kTransfer), 0) << RemoteLog();
  EXPECT_TRUE(run_.ReadFile("incoming.bin") == incoming) << "the file arrives whole";
  EXPECT_EQ(LockNow(), "(none)");
  EXPECT_TRUE(Flockable(line_->Local()));
}

// ---------------------------------------------------------------------------------------------
// Every way out gives the locks back.

struct EndingCase {
  const char* name;
  int signal;      // sent to the adapter's process group once it holds the lock; 0: none
  bool farSends;   // the far end sends a file (else it stays silent)
  bool succeeds;
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

const EndingCase kEndingCases[] = {
    {"Success", 0, true, true},
    {"NoAnswer", 0, false, false},
    {"Term", SIGTERM, false, false},
    {"Hangup", SIGHUP, false, false},
};

class Ending : public PortLocks, public testing::WithParamInterface<EndingCase> {};

TEST_P(Ending, LeavesNoLockBehind) {
  const EndingCase& c = GetParam();
  std::unique_ptr<e2e::PtySession> adapter = Start({"DSZ", "port", "2", "rz"}, c.signal != 0 ? "60" : "3");
  ASSERT_TRUE(WaitForLock(LockText(adapter->Pid()))) << LockNow() << adapter->RawOutput();
  // The receiver starts once both locks are taken.
  ASSERT_TRUE(adapter->WaitUntil([&] { return adapter->RawOutput().find("receiving by Zmodem") != std::string::npos; },
                                 kTransfer));
  EXPECT_FALSE(Flockable(line_->Local()));
  std::unique_ptr<e2e::LoopbackLine::Remote> sender;
  if (c.farSends) {
    std::ofstream(run_.PathOf("remote/incoming.bin"), std::ios::binary) << BinaryBytes(30000, 8);
    sender = std::make_unique<e2e::LoopbackLine::Remote>(Remote({"sz", "--binary", "incoming.bin"}));
  }
  if (c.signal != 0) kill(-getpgid(adapter->Pid()), c.signal);
  const e2e::ExitStatus status = adapter->WaitExit(kTransfer);
  ASSERT_TRUE(status.finished);
  EXPECT_EQ(status.exited && status.code == 0, c.succeeds) << adapter->RawOutput();
  if (sender) {
    EXPECT_EQ(sender->Wait(kTransfer), 0) << RemoteLog();
  }
  EXPECT_EQ(LockNow(), "(none)") << adapter->RawOutput();
  EXPECT_TRUE(Flockable(line_->Local())) << "the flock is given back";
}

INSTANTIATE_TEST_SUITE_P(Adapters, Ending, testing::ValuesIn(kEndingCases),
                         [](const testing::TestParamInfo<EndingCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// Lock files that do not stop a transfer.

TEST_F(PortLocks, AStaleLockFileIsRemovedAndTaken) {
  const pid_t gone = EndedProcess();
  run_.WriteFile("locks/" + lockName_, LockText(gone));
  std::unique_ptr<e2e::PtySession> adapter = Start({"DSZ", "port", "2", "rz"}, "3");
  ASSERT_TRUE(WaitForLock(LockText(adapter->Pid()))) << LockNow() << adapter->RawOutput();
  ASSERT_TRUE(adapter->WaitExit(kTransfer).finished);
  EXPECT_NE(adapter->RawOutput().find("removing the stale lock file " + LockPath() + " (process " +
                                      std::to_string(gone) + " has ended)"),
            std::string::npos)
      << adapter->RawOutput();
  EXPECT_EQ(LockNow(), "(none)");
}

// ---------------------------------------------------------------------------------------------
// The lock directory is anybody's: what another user puts at the lock path, before the transfer
// or in the place of the adapter's lock file while it runs, is named, neither waited on nor
// read without end, and left as it is.

constexpr Milliseconds kBounded{30000};  // an adapter that waits or spins does not end in it

using platform::Plant;

struct PlantCase {
  const char* name;
  Plant plant;
  const char* kind;  // as the adapter names it
};
void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

const PlantCase kPlantCases[] = {
    {"Fifo", Plant::kFifo, "a FIFO"},
    {"Socket", Plant::kSocket, "a socket"},
    {"LinkToDevZero", Plant::kLinkToZero, "a symbolic link"},
    {"DanglingLink", Plant::kDanglingLink, "a symbolic link"},
};

class PlantedBefore : public PortLocks, public testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedBefore, RefusesTheTransferNamingIt) {
  const PlantCase& c = GetParam();
  int socketFd = -1;
  ASSERT_TRUE(PlantAt(c.plant, LockPath(), socketFd));
  const std::string planted = WhatIsAt(LockPath());
  const int far = open(run_.PathOf("line/far").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(far, 0);

  std::unique_ptr<e2e::PtySession> adapter = Start({"DSZ", "port", "2", "rz"});
  const e2e::ExitStatus status = adapter->WaitExit(kBounded);
  const std::string output = adapter->RawOutput();
  ASSERT_TRUE(status.finished) << "the adapter waits or spins:\n" << output;
  EXPECT_TRUE(status.exited && status.code != 0) << output;
  EXPECT_NE(output.find("DSZ: " + LockPath() + " is " + c.kind + ", not a lock file; remove it to use the port\r\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("by Zmodem"), std::string::npos) << "no transfer starts:\n" << output;
  EXPECT_EQ(WhatIsAt(LockPath()), planted) << "the plant is left as it was";
  pollfd waitFor{far, POLLIN, 0};
  EXPECT_EQ(poll(&waitFor, 1, 500), 0) << "bytes arrived at the far end";
  close(far);
  if (socketFd >= 0) close(socketFd);
}

INSTANTIATE_TEST_SUITE_P(Adapters, PlantedBefore, testing::ValuesIn(kPlantCases),
                         [](const testing::TestParamInfo<PlantCase>& p) { return p.param.name; });

class PlantedDuring : public PortLocks, public testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedDuring, IsLeftAloneOnceTheFileHasArrived) {
  const PlantCase& c = GetParam();
  const std::string incoming = BinaryBytes(30000, 9);
  std::ofstream(run_.PathOf("remote/incoming.bin"), std::ios::binary) << incoming;
  std::unique_ptr<e2e::PtySession> adapter = Start({"DSZ", "port", "2", "rz"});
  ASSERT_TRUE(WaitForLock(LockText(adapter->Pid()))) << LockNow() << adapter->RawOutput();
  ASSERT_TRUE(adapter->WaitUntil([&] { return adapter->RawOutput().find("receiving by Zmodem") != std::string::npos; },
                                 kTransfer));
  // Put in the lock file's place at once, by a rename over it.
  int socketFd = -1;
  ASSERT_TRUE(PlantAt(c.plant, run_.PathOf("plant"), socketFd));
  ASSERT_EQ(rename(run_.PathOf("plant").c_str(), LockPath().c_str()), 0);
  const std::string planted = WhatIsAt(LockPath());

  e2e::LoopbackLine::Remote sender = Remote({"sz", "--binary", "incoming.bin"});
  const e2e::ExitStatus status = adapter->WaitExit(kBounded);
  const std::string output = adapter->RawOutput();
  ASSERT_TRUE(status.finished) << "the adapter waits or spins after the transfer:\n" << output;
  EXPECT_TRUE(status.exited && status.code == 0) << output;
  EXPECT_EQ(sender.Wait(kTransfer), 0) << RemoteLog();
  EXPECT_TRUE(run_.ReadFile("incoming.bin") == incoming) << "the file arrives whole";
  EXPECT_NE(output.find("DSZ: received 1 file"), std::string::npos) << output;
  EXPECT_NE(output.find("DSZ: " + LockPath() + " was replaced while the port was held (it is now " + c.kind +
                        "); it is left in place\r\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(WhatIsAt(LockPath()), planted) << "the plant is left as it was";
  if (socketFd >= 0) close(socketFd);
}

INSTANTIATE_TEST_SUITE_P(Adapters, PlantedDuring, testing::ValuesIn(kPlantCases),
                         [](const testing::TestParamInfo<PlantCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// minicom itself on the line, started by a link's name as a user starts it: its lock file, in
// the lock directory minicom is built with, refuses a transfer, naming it.

TEST_F(PortLocks, MinicomOnTheLineRefusesATransfer) {
  const std::string dir = "/var/lock";
  if (access(dir.c_str(), W_OK) != 0) GTEST_SKIP() << dir << " cannot be written here";
  // The link's name is this run's own: the lock directory is the machine's.
  const std::string name = "vkar-e2e-" + std::to_string(getpid());
  const std::string link = run_.PathOf(name);
  std::filesystem::create_symlink(std::filesystem::canonical(line_->Local()), link);
  const std::string lockFile = dir + "/LCK.." + name;
  e2e::SessionOptions options;
  options.argv = {"/usr/bin/minicom", "-D", link};
  options.workingDirectory = run_.Dir();
  options.setEnv = {{"HOME", run_.Dir()}};  // none of the user's minicom settings
  e2e::PtySession minicom(std::move(options));
  // A lock file minicom could not remove (it was killed) is removed at the end.
  const std::unique_ptr<const std::string, void (*)(const std::string*)> leftOver(&lockFile, [](const std::string* path) {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
  });
  ASSERT_TRUE(e2e::WaitForChange(dir, [&] { return std::filesystem::exists(lockFile); }, kTransfer))
      << minicom.RawOutput();
  ASSERT_TRUE(minicom.WaitUntil([&] { return e2e::ReadWholeFile(lockFile) == LockText(minicom.Pid()); }, kTransfer))
      << "minicom's lock file holds its PID as ten digits and a line feed: [" << e2e::ReadWholeFile(lockFile) << "]";

  std::unique_ptr<e2e::PtySession> adapter =
      Start({"DSZ", "port", "3", "rz"}, "20", {{"VKAR_PORT3", link}, {"VKAR_LOCK_DIR", dir}});
  const e2e::ExitStatus status = adapter->WaitExit(kBounded);
  const std::string output = adapter->RawOutput();
  ASSERT_TRUE(status.finished) << output;
  EXPECT_TRUE(status.exited && status.code != 0) << output;
  EXPECT_NE(output.find("DSZ: " + link + " is in use: process " + std::to_string(minicom.Pid()) +
                        " (minicom) holds its lock file " + lockFile + "; end that program or choose another port"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("by Zmodem"), std::string::npos) << "no transfer starts:\n" << output;

  // Ctrl-A Q, and Enter for "Leave without reset? Yes": minicom ends and removes its lock file.
  minicom.SendKeys("\x01q");
  ASSERT_TRUE(minicom.WaitUntil([&] { return minicom.RawOutput().find("Leave without reset?") != std::string::npos; },
                                kTransfer))
      << minicom.RawOutput();
  minicom.SendKeys("\r");
  EXPECT_TRUE(minicom.WaitExit(kBounded).finished);
  EXPECT_FALSE(std::filesystem::exists(lockFile)) << "minicom's lock file is its own to remove";
}

// The program that started the adapter (a terminal program running V-KAR) holds the port: the
// transfer goes ahead and that program's lock stays as it is.
struct AncestorCase {
  const char* name;
  std::vector<std::string> argv;  // PORT: the line's device; LOCK: the lock file's path
  bool writesLockFile;
};
void PrintTo(const AncestorCase& c, std::ostream* os) { *os << c.name; }

const AncestorCase kAncestorCases[] = {
    // The shell's last command is not the adapter, so the shell waits for it as a parent.
    {"LockFileOfTheStartingShell",
     {"/bin/sh", "-c", "printf '%10d\\n' $$ >\"$1\"; \"$2\" port 2 sz data.bin; exit $?", "sh", "LOCK",
      kDrivers + "/DSZ"},
     true},
    {"LockFileAndFlockOfTheStartingShell",
     {"/bin/sh", "-c", "exec 8<>\"$3\"; flock -n 8 || exit 99; printf '%10d\\n' $$ >\"$1\"; "
      "\"$2\" port 2 sz data.bin; exit $?", "sh", "LOCK", kDrivers + "/DSZ", "PORT"},
     true},
    {"FlockOfTheStartingProgram",
     {"/bin/sh", "-c", "exec flock \"$1\" \"$2\" port 2 sz data.bin", "sh", "PORT", kDrivers + "/DSZ"}, false},
};

class StartedUnderALock : public PortLocks, public testing::WithParamInterface<AncestorCase> {};

TEST_P(StartedUnderALock, GoesAheadAndLeavesTheLockAlone) {
  const AncestorCase& c = GetParam();
  std::vector<std::string> argv = c.argv;
  for (std::string& word : argv) {
    if (word == "PORT") word = line_->Local();
    if (word == "LOCK") word = LockPath();
  }
  std::string output;
  ExpectUploadThrough(argv, {}, &output);
  EXPECT_EQ(output.find("in use"), std::string::npos) << output;
  if (c.writesLockFile) {
    EXPECT_EQ(LockNow().size(), 11u) << "the starting shell's lock file is still there";
    EXPECT_EQ(output.find("stale"), std::string::npos) << output;
  } else {
    EXPECT_EQ(LockNow(), "(none)") << "the adapter's own lock file is removed";
  }
}

INSTANTIATE_TEST_SUITE_P(Adapters, StartedUnderALock, testing::ValuesIn(kAncestorCases),
                         [](const testing::TestParamInfo<AncestorCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// A lock directory the adapter cannot write: said once, and the flock alone guards the port.

struct LockDirCase {
  const char* name;
  const char* dir;  // under the run's directory
  bool isFile;
};
void PrintTo(const LockDirCase& c, std::ostream* os) { *os << c.name; }

const LockDirCase kLockDirCases[] = {
    {"Missing", "no-such-dir", false},
    {"APlainFileInItsPlace", "not-a-dir", true},
};

class UnwritableLockDir : public PortLocks, public testing::WithParamInterface<LockDirCase> {};

TEST_P(UnwritableLockDir, IsSaidOnceAndTheTransferGoesAhead) {
  const LockDirCase& c = GetParam();
  const std::string dir = run_.PathOf(c.dir);
  if (c.isFile) run_.WriteFile(c.dir, "");
  std::string output;
  ExpectUploadThrough({"DSZ", "port", "2", "sz", "data.bin"}, {{"VKAR_LOCK_DIR", dir}}, &output);
  EXPECT_EQ(CountOf(output, "lock directory"), 1u) << output;
  EXPECT_NE(output.find("DSZ: the lock directory " + dir + " cannot be written: " + line_->Local() +
                        " is locked with flock alone, without " + lockName_ + "\r\n"),
            std::string::npos)
      << output;
}

INSTANTIATE_TEST_SUITE_P(Adapters, UnwritableLockDir, testing::ValuesIn(kLockDirCases),
                         [](const testing::TestParamInfo<LockDirCase>& p) { return p.param.name; });

// Without VKAR_LOCK_DIR the lock file is in /run/lock, or /var/lock where there is no /run/lock.
TEST_F(PortLocks, TheDefaultLockDirectory) {
  const std::string dir = std::filesystem::is_directory("/run/lock") ? "/run/lock" : "/var/lock";
  if (access(dir.c_str(), W_OK) != 0) GTEST_SKIP() << dir << " cannot be written here";
  const std::string path = dir + "/" + lockName_;
  std::unique_ptr<e2e::PtySession> adapter = Start({"DSZ", "port", "2", "rz"}, "3", {{"VKAR_LOCK_DIR", ""}});
  const std::string mine = LockText(adapter->Pid());
  EXPECT_TRUE(e2e::WaitForChange(dir, [&] {
    return std::filesystem::exists(path) && e2e::ReadWholeFile(path) == mine;
  }, kTransfer)) << adapter->RawOutput();
  ASSERT_TRUE(adapter->WaitExit(kTransfer).finished);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
