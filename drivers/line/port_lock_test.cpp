// The port's locks on a real terminal device (a pseudo-terminal), with a lock directory of the
// test's own and real processes holding the locks: children that stay, children that have
// ended, and this process and its parents as the ancestors of the code under test.

#include "drivers/line/port_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/testing/ended_process.h"
#include "platform/testing/planted_paths.h"
#include "platform/testing/temp_dir_fixture.h"

namespace line {
namespace {

constexpr int kWaitMs = 10000;  // for a child to say it is ready: it is, long before

std::string LockText(pid_t pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// Replaces each {key} in text by its value.
std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    const std::string mark = "{" + key + "}";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

// Whom a lock file there already names: a live process, one that has ended, an ancestor of the
// code under test, or the owner the lock is taken for.
enum class Names { kHolder, kEnded, kParent, kOwner };

// A pseudo-terminal's device (its slave under /dev/pts), opened as the program opens the port,
// and a lock directory. Every child started is killed and reaped at the end.
class PortLockTest : public platform::TempDirTest {
 protected:
  PortLockTest() : TempDirTest("vkar-port-lock-") {}

  void SetUp() override {
    TempDirTest::SetUp();
    lockDir_ = directory_ + "/locks";
    ASSERT_TRUE(std::filesystem::create_directory(lockDir_));
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    device_ = ptsname(master_);
    lockName_ = "LCK.." + std::filesystem::path(device_).filename().string();
    lockPath_ = lockDir_ + "/" + lockName_;
    fd_ = OpenDevice();
    ASSERT_GE(fd_, 0);
  }

  void TearDown() override {
    for (pid_t child : children_) {
      kill(child, SIGKILL);
      int status;
      waitpid(child, &status, 0);
    }
    if (fd_ >= 0) close(fd_);
    if (master_ >= 0) close(master_);
    TempDirTest::TearDown();
  }

  int OpenDevice() const { return open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

  // Whether another open of the device can take an exclusive flock on it now.
  bool Flockable() const {
    const int fd = OpenDevice();
    if (fd < 0) return false;
    const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return taken;
  }

  std::unique_ptr<PortLock> Lock(pid_t owner = getpid()) {
    return std::make_unique<PortLock>("DSZ", owner, lockDir_, [this](const std::string& text) { said_.push_back(text); });
  }

  static std::string Now(const std::string& path) {
    return std::filesystem::exists(path) ? ReadBytes(path) : "(none)";
  }
  std::string LockNow() const { return Now(lockPath_); }
  // How many entries the lock directory holds.
  std::size_t Listed() const {
    const std::filesystem::directory_iterator listing(lockDir_);
    return static_cast<std::size_t>(std::distance(begin(listing), end(listing)));
  }

  // The PID a lock file of the case holds: a child that stays, one that has ended, or this
  // process's parent (the ancestor, and the owner the case makes of it); -1 when a holder did
  // not start.
  pid_t PidNamedBy(Names names) {
    if (names == Names::kHolder) return StartChild("vkar holder");
    if (names == Names::kEnded) return platform::EndedProcess();
    return getppid();
  }

  // Starts a child process named name (as /proc shows it) that runs step and then stays until it
  // is killed. Returns its PID, or -1 when it did not start or step failed.
  pid_t StartChild(const char* name, const std::function<bool()>& step = {}) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      prctl(PR_SET_NAME, name);
      const char answer = !step || step() ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      while (true) pause();
    }
    close(ready[1]);
    if (pid < 0) {
      close(ready[0]);
      return -1;
    }
    children_.push_back(pid);
    char answer = 'n';
    pollfd waitFor{ready[0], POLLIN, 0};
    if (poll(&waitFor, 1, kWaitMs) != 1 || read(ready[0], &answer, 1) != 1) answer = 'n';
    close(ready[0]);
    return answer == 'y' ? pid : -1;
  }

  // A child that has taken its own flock on the device and keeps it.
  pid_t StartFlockHolder(const char* name) {
    return StartChild(name, [this] {
      const int fd = OpenDevice();
      return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    });
  }

  // Takes the flock on a descriptor of this process's own by a child that then ends, as
  // util-linux flock on a descriptor does; returns that descriptor, which holds the flock.
  int FlockTakenByAnEndedChild() {
    const int fd = OpenDevice();
    if (fd < 0) return -1;
    const pid_t taker = fork();
    if (taker == 0) _exit(flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    int status = 1;
    if (taker < 0 || waitpid(taker, &status, 0) != taker || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  struct Outcome {
    int status = -1;  // 0: taken; 1: refused
    std::vector<std::string> said;
  };
  // Runs step in a child process named name, of which this process is the parent, and so an
  // ancestor of the code under test; the lock's owner is the child.
  Outcome InChild(const char* name, const std::function<bool(PortLock&)>& step) {
    Outcome outcome;
    int words[2];
    if (pipe(words) != 0) return outcome;
    const pid_t pid = fork();
    if (pid == 0) {
      close(words[0]);
      prctl(PR_SET_NAME, name);
      bool taken;
      {
        PortLock lock("DSZ", getpid(), lockDir_, [&](const std::string& text) {
          const std::string said = text + "\n";
          if (write(words[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(3);
        });
        taken = step(lock);
      }
      _exit(taken ? 0 : 1);
    }
    close(words[1]);
    if (pid < 0) {
      close(words[0]);
      return outcome;
    }
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(words[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(words[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      outcome.said.push_back(text.substr(at, end - at));
    }
    return outcome;
  }

  std::string lockDir_;
  std::string device_;
  std::string lockName_;
  std::string lockPath_;
  int master_ = -1;
  int fd_ = -1;
  std::vector<std::string> said_;
  std::vector<pid_t> children_;
};

using Said = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// A free port: both locks taken, the lock file given back.

TEST_F(PortLockTest, AFreePortGetsALockFileOfTheOwnerAndTheFlock) {
  const mode_t umaskBefore = umask(077);
  std::unique_ptr<PortLock> lock = Lock();
  const bool taken = lock->TakeLockFile(device_);
  umask(umaskBefore);
  ASSERT_TRUE(taken);
  EXPECT_EQ(LockNow(), LockText(getpid()));
  struct stat info {};
  ASSERT_EQ(stat(lockPath_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u) << "readable by every program whatever the umask";

  EXPECT_TRUE(lock->TakeFlock(fd_));
  EXPECT_FALSE(Flockable()) << "a second program cannot flock the device";
  EXPECT_EQ(said_, Said{});

  lock->Release();
  EXPECT_EQ(LockNow(), "(none)");
  lock->Release();
  close(fd_);
  fd_ = -1;
  EXPECT_TRUE(Flockable()) << "the flock goes with the descriptor";
}

TEST_F(PortLockTest, ALinkIsLockedUnderTheNameOfTheDeviceItLeadsTo) {
  const std::string link = directory_ + "/usb-Vendor_Serial-if00";
  std::filesystem::create_symlink(device_, link);
  std::unique_ptr<PortLock> lock = Lock();
  ASSERT_TRUE(lock->TakeLockFile(link));
  EXPECT_EQ(LockNow(), LockText(getpid()));
}

TEST_F(PortLockTest, TheLockFileGoesWithTheLockUnlessAnotherHasReplacedIt) {
  {
    std::unique_ptr<PortLock> lock = Lock();
    ASSERT_TRUE(lock->TakeLockFile(device_));
  }
  EXPECT_EQ(LockNow(), "(none)") << "the destructor gives it back";

  std::unique_ptr<PortLock> lock = Lock();
  ASSERT_TRUE(lock->TakeLockFile(device_));
  const std::string another = LockText(platform::EndedProcess());
  WriteBytes(lockPath_, another);
  lock->Release();
  EXPECT_EQ(LockNow(), another) << "a lock file that no longer names the owner is another's";
}

// ---------------------------------------------------------------------------------------------
// A lock file there already.

struct LockFileCase {
  const char* name;
  Names names;           // the process the lock file names
  const char* format;    // its text, printf of that PID
  bool throughLink;      // the port named by a link to the device
  bool taken;            // TakeLockFile's answer
  const char* said;      // the message, {dev} {path} {pid}; "" none
  const char* after;     // the lock file afterwards: "mine" (the owner's), "as it was", "(none)"
  const char* released;  // and after Release
};
void PrintTo(const LockFileCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kInUse =
    "DSZ: {dev} is in use: process {pid} (vkar holder) holds its lock file {path}; end that program or choose another "
    "port";
constexpr const char* kStale = "DSZ: removing the stale lock file {path} (process {pid} has ended)";

const LockFileCase kLockFileCases[] = {
    {"OfALiveProcessIsRefused", Names::kHolder, "%10d\n", false, false, kInUse, "as it was", "as it was"},
    {"OfALiveProcessWithLeadingZerosIsRefused", Names::kHolder, "%010d\n", false, false, kInUse, "as it was",
     "as it was"},
    {"OfALiveProcessWithoutALineFeedIsRefused", Names::kHolder, "%d", false, false, kInUse, "as it was", "as it was"},
    // As some programs write it: the PID, then the names of its program and its user.
    {"OfALiveProcessWithItsProgramAndUserIsRefused", Names::kHolder, "%10d minicom alice\n", false, false, kInUse,
     "as it was", "as it was"},
    {"OfAnEndedProcessWithItsProgramAndUserIsRemovedAndTaken", Names::kEnded, "%10d minicom alice\n", false, true,
     kStale, "mine", "(none)"},
    {"OfALiveProcessIsRefusedByTheNameGiven", Names::kHolder, "%10d\n", true, false, kInUse, "as it was", "as it was"},
    {"OfAnEndedProcessIsRemovedAndTaken", Names::kEnded, "%10d\n", false, true, kStale, "mine", "(none)"},
    {"OfAnEndedProcessWithBlanksAndZerosIsRemovedAndTaken", Names::kEnded, " \t 000%d \n", false, true, kStale,
     "mine", "(none)"},
    {"OfAnEndedProcessNamedThroughALinkIsRemovedAndTaken", Names::kEnded, "%d\n", true, true, kStale, "mine",
     "(none)"},
    {"OfAnAncestorLetsTheTransferGoAheadAndStays", Names::kParent, "%10d\n", false, true, "", "as it was",
     "as it was"},
    {"OfAnAncestorWithLeadingZerosLetsTheTransferGoAhead", Names::kParent, "%010d\n", true, true, "", "as it was",
     "as it was"},
    // The owner (here the parent of this process, also an ancestor) made it: it is taken as it
    // is and given back at the end, not left as an ancestor's.
    {"OfTheOwnerIsTakenAndGivenBack", Names::kOwner, "%10d\n", false, true, "", "as it was", "(none)"},
};

class LockFileThere : public PortLockTest, public testing::WithParamInterface<LockFileCase> {};

TEST_P(LockFileThere, IsTreatedByTheProcessItNames) {
  const LockFileCase& c = GetParam();
  const pid_t pid = PidNamedBy(c.names);
  ASSERT_GT(pid, 0);
  const pid_t owner = c.names == Names::kOwner ? getppid() : getpid();
  char text[64];
  std::snprintf(text, sizeof text, c.format, static_cast<int>(pid));
  WriteBytes(lockPath_, text);
  std::string device = device_;
  if (c.throughLink) {
    device = directory_ + "/port";
    std::filesystem::create_symlink(device_, device);
  }

  std::unique_ptr<PortLock> lock = Lock(owner);
  EXPECT_EQ(lock->TakeLockFile(device), c.taken);
  const std::string said = Filled(c.said, {{"dev", device}, {"path", lockPath_}, {"pid", std::to_string(pid)}});
  EXPECT_EQ(said_, said.empty() ? Said{} : Said{said});
  const auto expected = [&](const std::string& after) {
    return after == "mine" ? LockText(owner) : after == "as it was" ? std::string(text) : after;
  };
  EXPECT_EQ(LockNow(), expected(c.after));
  lock->Release();
  EXPECT_EQ(LockNow(), expected(c.released));
}

INSTANTIATE_TEST_SUITE_P(PortLock, LockFileThere, testing::ValuesIn(kLockFileCases),
                         [](const testing::TestParamInfo<LockFileCase>& p) { return p.param.name; });

// A lock file whose first line is no PID is refused and left for a person to judge.
struct NoProcessCase {
  const char* name;
  const char* text;
};
void PrintTo(const NoProcessCase& c, std::ostream* os) { *os << c.name; }

const NoProcessCase kNoProcessCases[] = {
    {"Empty", ""},
    {"AnEmptyLine", "\n12345\n"},
    {"Blanks", "   \n"},
    {"Words", "minicom\n"},
    {"TwoNumbers", "12 34\n"},
    {"TwoNumbersAfterAName", "minicom 12 34\n"},
    {"Negative", "-5\n"},
    {"Hexadecimal", "0x1f\n"},
};

class LockFileOfNoProcess : public PortLockTest, public testing::WithParamInterface<NoProcessCase> {};

TEST_P(LockFileOfNoProcess, IsRefusedAndLeftAlone) {
  WriteBytes(lockPath_, GetParam().text);
  std::unique_ptr<PortLock> lock = Lock();
  EXPECT_FALSE(lock->TakeLockFile(device_));
  EXPECT_EQ(said_, Said{"DSZ: " + device_ + " is locked by " + lockPath_ +
                        ", which names no process; remove it if no program uses the port"});
  lock->Release();
  EXPECT_EQ(LockNow(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(PortLock, LockFileOfNoProcess, testing::ValuesIn(kNoProcessCases),
                         [](const testing::TestParamInfo<NoProcessCase>& p) { return p.param.name; });

// A lock directory that cannot be written (root writes any directory: these fail for root too).
struct LockDirCase {
  const char* name;
  bool isFile;
};
void PrintTo(const LockDirCase& c, std::ostream* os) { *os << c.name; }

const LockDirCase kLockDirCases[] = {{"Missing", false}, {"APlainFileInItsPlace", true}};

class UnwritableLockDir : public PortLockTest, public testing::WithParamInterface<LockDirCase> {};

TEST_P(UnwritableLockDir, IsSaidOnceAndTheFlockAloneGuardsThePort) {
  lockDir_ = directory_ + "/not-there";
  if (GetParam().isFile) WriteBytes(lockDir_, "");
  std::unique_ptr<PortLock> lock = Lock();
  EXPECT_TRUE(lock->TakeLockFile(device_));
  EXPECT_EQ(Now(lockDir_ + "/" + lockName_), "(none)");
  EXPECT_TRUE(lock->TakeFlock(fd_));
  EXPECT_FALSE(Flockable());
  EXPECT_EQ(said_, Said{"DSZ: the lock directory " + lockDir_ + " cannot be written: " + device_ +
                        " is locked with flock alone, without " + lockName_});
}

INSTANTIATE_TEST_SUITE_P(PortLock, UnwritableLockDir, testing::ValuesIn(kLockDirCases),
                         [](const testing::TestParamInfo<LockDirCase>& p) { return p.param.name; });

// A lock file that cannot be written whole (here: no file may grow past 0 bytes, as on a full
// file system) is not left behind empty, where it would name no process and stop the next user.
TEST_F(PortLockTest, ALockFileThatCannotBeWrittenIsNotLeftBehind) {
  const Outcome outcome = InChild("vkar-line", [this](PortLock& lock) {
    const rlimit none{0, 0};
    signal(SIGXFSZ, SIG_IGN);
    return setrlimit(RLIMIT_FSIZE, &none) == 0 && lock.TakeLockFile(device_) && Listed() == 0;
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.said, Said{"DSZ: the lock directory " + lockDir_ + " cannot be written: " + device_ +
                               " is locked with flock alone, without " + lockName_});
  EXPECT_EQ(LockNow(), "(none)");
}

// ---------------------------------------------------------------------------------------------
// Locks of this process's ancestors, seen from a child of it, whose name holds blanks and
// parentheses as a program's name may (the walk up its parents must read past them).

TEST_F(PortLockTest, ALockFileOfAnAncestorLetsAChildGoAhead) {
  for (const pid_t ancestor : {getpid(), getppid()}) {
    SCOPED_TRACE(ancestor);
    WriteBytes(lockPath_, LockText(ancestor));
    const Outcome outcome = InChild("a) 1 2 (b) x", [this, ancestor](PortLock& lock) {
      return lock.TakeLockFile(device_) && LockNow() == LockText(ancestor);
    });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.said, Said{});
    EXPECT_EQ(LockNow(), LockText(ancestor));
  }
}

TEST_F(PortLockTest, AFlockOfAnAncestorLetsAChildGoAheadWithoutOne) {
  const int mine = OpenDevice();
  ASSERT_GE(mine, 0);
  ASSERT_EQ(flock(mine, LOCK_EX | LOCK_NB), 0);
  const Outcome outcome = InChild("a) 1 2 (b) x", [this](PortLock& lock) {
    const int fd = OpenDevice();
    return lock.TakeLockFile(device_) && lock.TakeFlock(fd);
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.said, Said{});
  EXPECT_EQ(LockNow(), "(none)") << "the child's own lock file is given back";
  close(mine);
}

// ---------------------------------------------------------------------------------------------
// The flock held by another.

// A flock a live program other than the ancestors took is refused, naming it, under an
// ancestor's lock file too.
class LiveFlockHolder : public PortLockTest, public testing::WithParamInterface<bool> {};

TEST_P(LiveFlockHolder, IsRefusedNamingIt) {
  const bool underAnAncestorsLockFile = GetParam();
  if (underAnAncestorsLockFile) WriteBytes(lockPath_, LockText(getppid()));
  const pid_t holder = StartFlockHolder("vkar holder");
  ASSERT_GT(holder, 0);
  std::unique_ptr<PortLock> lock = Lock();
  ASSERT_TRUE(lock->TakeLockFile(device_));
  EXPECT_FALSE(lock->TakeFlock(fd_));
  EXPECT_EQ(said_, Said{"DSZ: " + device_ + " is in use: process " + std::to_string(holder) +
                        " (vkar holder) holds its lock (flock); end that program or choose another port"});
  lock->Release();
  EXPECT_EQ(LockNow(), underAnAncestorsLockFile ? LockText(getppid()) : "(none)");
}

INSTANTIATE_TEST_SUITE_P(PortLock, LiveFlockHolder, testing::Bool(), [](const testing::TestParamInfo<bool>& p) {
  return p.param ? "UnderAnAncestorsLockFile" : "WithoutALockFile";
});

// The process that took the flock has ended; the processes that keep its descriptor are named.
enum class Beside { kNothing, kRecordLock, kFlockOfAnotherFile };  // a lock of a live child

struct KeptCase {
  const char* name;
  std::vector<const char*> keepers;  // children that keep the descriptor, by these names
  bool thisProcessKeepsIt;           // and this process too (never named: it is the caller)
  Beside beside;                     // not named: no flock of the device
};
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

const KeptCase kKeptCases[] = {
    {"ByOneProgram", {"vkar keeper"}, false, Beside::kNothing},
    {"ByTwoPrograms", {"keeper-a", "keeper (b)"}, false, Beside::kNothing},
    {"ByAProgramAndThisProcess", {"vkar keeper"}, true, Beside::kNothing},
    {"ByThisProcessAlone", {}, true, Beside::kNothing},
    {"ByOneProgramBesideARecordLockOfTheDevice", {"vkar keeper"}, false, Beside::kRecordLock},
    {"ByOneProgramBesideAFlockOfAnotherFile", {"vkar keeper"}, false, Beside::kFlockOfAnotherFile},
};

class FlockKept : public PortLockTest, public testing::WithParamInterface<KeptCase> {};

TEST_P(FlockKept, IsRefusedNamingTheKeepers) {
  const KeptCase& c = GetParam();
  const int kept = FlockTakenByAnEndedChild();
  ASSERT_GE(kept, 0);
  std::vector<std::pair<pid_t, std::string>> keepers;
  for (const char* name : c.keepers) {
    keepers.emplace_back(StartChild(name), name);
    ASSERT_GT(keepers.back().first, 0);
  }
  if (!c.thisProcessKeepsIt) close(kept);
  if (c.beside == Beside::kRecordLock) {
    ASSERT_GT(StartChild("record locker", [this] {
      const int fd = OpenDevice();
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      return fd >= 0 && fcntl(fd, F_SETLK, &whole) == 0;
    }), 0);
  } else if (c.beside == Beside::kFlockOfAnotherFile) {
    const std::string other = directory_ + "/other";
    WriteBytes(other, "");
    ASSERT_GT(StartChild("other flock", [&other] {
      const int fd = open(other.c_str(), O_RDWR);
      return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    }), 0);
  }
  std::sort(keepers.begin(), keepers.end());
  std::string named;
  for (const auto& [pid, name] : keepers) named += (named.empty() ? ": " : ", ") + std::to_string(pid) + " (" + name + ")";

  std::unique_ptr<PortLock> lock = Lock();
  ASSERT_TRUE(lock->TakeLockFile(device_));
  EXPECT_FALSE(lock->TakeFlock(fd_));
  EXPECT_EQ(said_, Said{"DSZ: " + device_ + " is in use: another program holds its lock (flock)" + named +
                        "; end that program or choose another port"});
  if (c.thisProcessKeepsIt) close(kept);
}

INSTANTIATE_TEST_SUITE_P(PortLock, FlockKept, testing::ValuesIn(kKeptCases),
                         [](const testing::TestParamInfo<KeptCase>& p) { return p.param.name; });

// Under an ancestor's lock file, a flock whose taker has ended is taken as the ancestor's.
TEST_F(PortLockTest, AnAncestorsLockFileCoversAFlockWhoseTakerHasEnded) {
  WriteBytes(lockPath_, LockText(getppid()));
  const int kept = FlockTakenByAnEndedChild();
  ASSERT_GE(kept, 0);
  ASSERT_GT(StartChild("vkar keeper"), 0);
  close(kept);
  std::unique_ptr<PortLock> lock = Lock();
  ASSERT_TRUE(lock->TakeLockFile(device_));
  EXPECT_TRUE(lock->TakeFlock(fd_));
  EXPECT_EQ(said_, Said{});
  EXPECT_EQ(LockNow(), LockText(getppid()));
}

TEST_F(PortLockTest, ADescriptorThatCannotBeFlockedLeavesTheLockFileAlone) {
  std::unique_ptr<PortLock> lock = Lock();
  ASSERT_TRUE(lock->TakeLockFile(device_));
  const int closed = OpenDevice();
  ASSERT_GE(closed, 0);
  close(closed);
  EXPECT_TRUE(lock->TakeFlock(closed));
  EXPECT_EQ(said_, Said{"DSZ: " + device_ +
                        " cannot be flocked (Bad file descriptor): it is guarded by its lock file alone"});
  EXPECT_EQ(LockNow(), LockText(getpid()));
}

// ---------------------------------------------------------------------------------------------
// The names a port is locked by: this one's own, then minicom's (the path below /dev with '/' as
// '_', or the base name of the name given, a link's own name).

struct NamesCase {
  const char* name;
  const char* device;               // {pts}: the pseudo-terminal; {link}: a link to it in the test's directory
  std::vector<const char*> names;   // {n}: the pseudo-terminal's number
};
void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

const NamesCase kNamesCases[] = {
    {"APseudoTerminal", "{pts}", {"LCK..{n}", "LCK..pts_{n}"}},
    {"ALinkToIt", "{link}", {"LCK..{n}", "LCK..pts_{n}", "LCK..usb-Vendor_Serial-if00"}},
    {"ASerialPortDirectlyBelowDev", "/dev/ttyS7", {"LCK..ttyS7"}},
    {"ANameDeeperBelowDev", "/dev/serial/by-path/pci-0", {"LCK..pci-0", "LCK..serial_by-path_pci-0"}},
    {"ARelativeName", "line/a", {"LCK..a"}},
};

class LockNamesOf : public PortLockTest, public testing::WithParamInterface<NamesCase> {};

TEST_P(LockNamesOf, AreTheDevicesOwnThenMinicoms) {
  const NamesCase& c = GetParam();
  const std::string link = directory_ + "/usb-Vendor_Serial-if00";
  std::filesystem::create_symlink(device_, link);
  const std::string number = std::filesystem::path(device_).filename().string();
  std::vector<std::string> expected;
  for (const char* name : c.names) expected.push_back(Filled(name, {{"n", number}}));
  EXPECT_EQ(LockNames(Filled(c.device, {{"pts", device_}, {"link", link}})), expected);
}

INSTANTIATE_TEST_SUITE_P(PortLock, LockNamesOf, testing::ValuesIn(kNamesCases),
                         [](const testing::TestParamInfo<NamesCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// Something other than a lock file put at a lock path (the lock directory is anybody's): refused,
// named, never followed nor waited on, and left as it is.

using platform::Plant;

struct PlantCase {
  const char* name;
  Plant plant;
  const char* kind;  // as the message names it
};
void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

const PlantCase kPlantCases[] = {
    {"Fifo", Plant::kFifo, "a FIFO"},
    {"Socket", Plant::kSocket, "a socket"},
    {"LinkToDevZero", Plant::kLinkToZero, "a symbolic link"},
    {"DanglingLink", Plant::kDanglingLink, "a symbolic link"},
    {"Directory", Plant::kDirectory, "a directory"},
    // A link to the owner's own lock file: followed, it would be taken as that.
    {"LinkToTheOwnersLockFile", Plant::kLinkToAFile, "a symbolic link"},
};

// Where the plant is: at this one's own lock path, or at one of minicom's names for the port.
enum class PlantedAt { kOwnName, kPathBelowDev, kLinksName };
constexpr const char* kPlantedAtNames[] = {"AtTheOwnName", "AtThePathBelowDev", "AtTheLinksName"};
void PrintTo(PlantedAt at, std::ostream* os) { *os << kPlantedAtNames[static_cast<int>(at)]; }

class Planted : public PortLockTest, public testing::WithParamInterface<std::tuple<PlantCase, PlantedAt>> {};

TEST_P(Planted, IsRefusedNamingWhatIsThereAndLeftAlone) {
  const auto& [c, at] = GetParam();
  const std::string number = std::filesystem::path(device_).filename().string();
  std::string device = device_;
  std::string path = lockPath_;
  if (at == PlantedAt::kPathBelowDev) path = lockDir_ + "/LCK..pts_" + number;
  if (at == PlantedAt::kLinksName) {
    device = directory_ + "/modem";
    std::filesystem::create_symlink(device_, device);
    path = lockDir_ + "/LCK..modem";
  }
  int socketFd = -1;
  ASSERT_TRUE(platform::PlantAt(c.plant, path, socketFd, LockText(getpid())));
  const std::string before = platform::WhatIsAt(path);

  std::unique_ptr<PortLock> lock = Lock();
  EXPECT_FALSE(lock->TakeLockFile(device));
  EXPECT_EQ(said_, Said{"DSZ: " + path + " is " + c.kind + ", not a lock file; remove it to use the port"});
  lock->Release();
  EXPECT_EQ(platform::WhatIsAt(path), before) << "the plant is left as it was";
  if (at != PlantedAt::kOwnName) {
    EXPECT_EQ(LockNow(), "(none)") << "no lock file is made";
  }
  if (c.plant == Plant::kLinkToAFile) {
    EXPECT_EQ(ReadBytes(path + ".target"), LockText(getpid())) << "what the link leads to is untouched";
  }
  if (socketFd >= 0) close(socketFd);
}

std::string PlantedName(const testing::TestParamInfo<std::tuple<PlantCase, PlantedAt>>& p) {
  return std::string(std::get<0>(p.param).name) + kPlantedAtNames[static_cast<int>(std::get<1>(p.param))];
}

INSTANTIATE_TEST_SUITE_P(PortLock, Planted,
                         testing::Combine(testing::ValuesIn(kPlantCases),
                                          testing::Values(PlantedAt::kOwnName, PlantedAt::kPathBelowDev,
                                                          PlantedAt::kLinksName)),
                         PlantedName);

// A lock file this made and another put something in the place of while the port was held: what
// is there is left, said, and the path not read again.
enum class Replacement { kFifo, kLinkToZero, kAnotherFileOfTheSameText, kRemoved };

struct ReplacedCase {
  const char* name;
  Replacement replacement;
  const char* said;  // {path}; "" none
};
void PrintTo(const ReplacedCase& c, std::ostream* os) { *os << c.name; }

const ReplacedCase kReplacedCases[] = {
    {"ByAFifo", Replacement::kFifo, "DSZ: {path} was replaced while the port was held (it is now a FIFO); it is left in place"},
    {"ByALinkToDevZero", Replacement::kLinkToZero,
     "DSZ: {path} was replaced while the port was held (it is now a symbolic link); it is left in place"},
    {"ByAnotherFileOfTheSameText", Replacement::kAnotherFileOfTheSameText,
     "DSZ: {path} was replaced while the port was held; it is left in place"},
    {"ByNothing", Replacement::kRemoved, ""},
};

class ReplacedLockFile : public PortLockTest, public testing::WithParamInterface<ReplacedCase> {};

TEST_P(ReplacedLockFile, IsLeftInPlace) {
  const ReplacedCase& c = GetParam();
  std::unique_ptr<PortLock> lock = Lock();
  ASSERT_TRUE(lock->TakeLockFile(device_));
  ASSERT_EQ(LockNow(), LockText(getpid()));
  // Put in place at once, as another program would, by a rename over the lock file.
  const std::string made = directory_ + "/replacement";
  switch (c.replacement) {
    case Replacement::kFifo: ASSERT_EQ(mkfifo(made.c_str(), 0644), 0); break;
    case Replacement::kLinkToZero: ASSERT_EQ(symlink("/dev/zero", made.c_str()), 0); break;
    case Replacement::kAnotherFileOfTheSameText: WriteBytes(made, LockText(getpid())); break;
    case Replacement::kRemoved: break;
  }
  if (c.replacement == Replacement::kRemoved) {
    ASSERT_EQ(unlink(lockPath_.c_str()), 0);
  } else {
    ASSERT_EQ(rename(made.c_str(), lockPath_.c_str()), 0);
  }
  const std::string before = platform::WhatIsAt(lockPath_);

  lock->Release();
  EXPECT_EQ(platform::WhatIsAt(lockPath_), before);
  const std::string said = Filled(c.said, {{"path", lockPath_}});
  EXPECT_EQ(said_, said.empty() ? Said{} : Said{said});
  lock.reset();
  EXPECT_EQ(said_.size(), said.empty() ? 0u : 1u) << "the path is not looked at again";
  EXPECT_EQ(platform::WhatIsAt(lockPath_), before);
}

INSTANTIATE_TEST_SUITE_P(PortLock, ReplacedLockFile, testing::ValuesIn(kReplacedCases),
                         [](const testing::TestParamInfo<ReplacedCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// A lock file of minicom's names for the port: a live holder that has the device open refuses
// it as a holder of the port's own lock file does; a stale one is removed and made again, for
// minicom to see the port held.

struct MinicomCase {
  const char* name;
  PlantedAt at;
  Names names;
  const char* format;
  bool taken;
  const char* said;      // {dev} {path} {pid}
  const char* after;     // minicom's lock file while the port is held: "mine", "as it was"
  const char* released;  // and after Release: "(none)", "as it was"
};
void PrintTo(const MinicomCase& c, std::ostream* os) { *os << c.name; }

const MinicomCase kMinicomCases[] = {
    {"OfALiveProcessAtThePathBelowDevIsRefused", PlantedAt::kPathBelowDev, Names::kHolder, "%10d\n", false, kInUse,
     "as it was", "as it was"},
    {"OfALiveProcessAtTheLinksNameIsRefused", PlantedAt::kLinksName, Names::kHolder, "%10d\n", false, kInUse,
     "as it was", "as it was"},
    {"OfALiveProcessWithItsProgramAndUserIsRefused", PlantedAt::kPathBelowDev, Names::kHolder,
     "%10d minicom alice\n", false, kInUse, "as it was", "as it was"},
    {"NamingNoProcessIsRefused", PlantedAt::kLinksName, Names::kHolder, "minicom\n", false,
     "DSZ: {dev} is locked by {path}, which names no process; remove it if no program uses the port", "as it was",
     "as it was"},
    {"OfAnEndedProcessIsRemovedAndTaken", PlantedAt::kPathBelowDev, Names::kEnded, "%10d\n", true, kStale, "mine",
     "(none)"},
    {"OfAnEndedProcessAtTheLinksNameIsRemovedAndTaken", PlantedAt::kLinksName, Names::kEnded, "%10d\n", true, kStale,
     "mine", "(none)"},
    {"OfAnAncestorLetsTheTransferGoAhead", PlantedAt::kLinksName, Names::kParent, "%10d\n", true, "", "as it was",
     "as it was"},
};

class MinicomLockFile : public PortLockTest, public testing::WithParamInterface<MinicomCase> {};

TEST_P(MinicomLockFile, IsJudgedByTheProcessItNames) {
  const MinicomCase& c = GetParam();
  const pid_t pid = PidNamedBy(c.names);  // a holder keeps the device open, as minicom does
  ASSERT_GT(pid, 0);
  std::string device = device_;
  std::string path = lockDir_ + "/LCK..pts_" + std::filesystem::path(device_).filename().string();
  if (c.at == PlantedAt::kLinksName) {
    device = directory_ + "/modem";
    std::filesystem::create_symlink(device_, device);
    path = lockDir_ + "/LCK..modem";
  }
  char text[64];
  std::snprintf(text, sizeof text, c.format, static_cast<int>(pid));
  WriteBytes(path, text);
  const auto expected = [&](const std::string& after) {
    return after == "mine" ? LockText(getpid()) : after == "as it was" ? std::string(text) : after;
  };

  std::unique_ptr<PortLock> lock = Lock();
  EXPECT_EQ(lock->TakeLockFile(device), c.taken);
  const std::string said = Filled(c.said, {{"dev", device}, {"path", path}, {"pid", std::to_string(pid)}});
  EXPECT_EQ(said_, said.empty() ? Said{} : Said{said});
  EXPECT_EQ(LockNow(), c.taken ? LockText(getpid()) : "(none)") << "the port's own lock file as ever";
  EXPECT_EQ(Now(path), expected(c.after));
  lock->Release();
  EXPECT_EQ(LockNow(), "(none)");
  EXPECT_EQ(Now(path), expected(c.released));
}

INSTANTIATE_TEST_SUITE_P(PortLock, MinicomLockFile, testing::ValuesIn(kMinicomCases),
                         [](const testing::TestParamInfo<MinicomCase>& p) { return p.param.name; });

// While the port is held, each of its names holds the owner's PID as minicom writes its own (ten
// columns and a line feed), and every one goes with the lock; lock files that name the owner (as
// a run under the same PID left them) are taken as its own, and go with it too.
struct MadeCase {
  const char* name;
  const char* device;               // {pts}, {link} as for LockNamesOf
  std::vector<const char*> names;   // {n}: the pseudo-terminal's number
  bool leftByOwner;
};
void PrintTo(const MadeCase& c, std::ostream* os) { *os << c.name; }

const MadeCase kMadeCases[] = {
    {"ForThePseudoTerminal", "{pts}", {"LCK..{n}", "LCK..pts_{n}"}, false},
    {"ForALinkToIt", "{link}", {"LCK..{n}", "LCK..pts_{n}", "LCK..usb-Vendor_Serial-if00"}, false},
    {"ForALinkToItLeftByTheOwner", "{link}", {"LCK..{n}", "LCK..pts_{n}", "LCK..usb-Vendor_Serial-if00"}, true},
};

class NamesMade : public PortLockTest, public testing::WithParamInterface<MadeCase> {};

TEST_P(NamesMade, HoldTheOwnerAndGoWithTheLock) {
  const MadeCase& c = GetParam();
  const std::string link = directory_ + "/usb-Vendor_Serial-if00";
  std::filesystem::create_symlink(device_, link);
  const std::string number = std::filesystem::path(device_).filename().string();
  std::vector<std::string> paths;
  for (const char* name : c.names) paths.push_back(lockDir_ + "/" + Filled(name, {{"n", number}}));
  const pid_t owner = getppid();
  {
    std::unique_ptr<PortLock> lock = Lock(owner);
    ASSERT_TRUE(lock->TakeLockFile(Filled(c.device, {{"pts", device_}, {"link", link}})));
    for (const std::string& path : paths) EXPECT_EQ(Now(path), LockText(owner)) << path;
    EXPECT_EQ(Listed(), paths.size()) << "each is made whole under another name first, which goes";
  }
  EXPECT_EQ(Listed(), 0u);
  for (const std::string& path : paths) EXPECT_EQ(Now(path), "(none)") << path;
  EXPECT_EQ(said_, Said{});
  if (!c.leftByOwner) return;
  for (const std::string& path : paths) std::ofstream(path) << LockText(owner);
  // A later run under the same PID takes them as its own and gives them back.
  std::unique_ptr<PortLock> again = Lock(owner);
  ASSERT_TRUE(again->TakeLockFile(link));
  again->Release();
  for (const std::string& path : paths) EXPECT_EQ(Now(path), "(none)") << path;
}

INSTANTIATE_TEST_SUITE_P(PortLock, NamesMade, testing::ValuesIn(kMadeCases),
                         [](const testing::TestParamInfo<MadeCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// Who holds the port by a lock file, judged by the descriptors the holder keeps: a file of any
// name whose holder has the device open, a name of minicom's (two links named alike, to two
// devices) only unless its holder is known to have another device open instead.

enum class Keeps { kThisDevice, kAnotherDevice, kNothing };

struct DescriptorCase {
  const char* name;
  const char* lockName;  // {n}: the pseudo-terminal's number
  Keeps keeps;           // what the live holder has open
  bool taken;
  bool ownMade;          // the port's own lock file made
};
void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

const DescriptorCase kDescriptorCases[] = {
    {"AnyNameOfAHolderOfTheDeviceRefuses", "LCK..some-other-link", Keeps::kThisDevice, false, false},
    {"AnyNameWithoutThePrefixOfAHolderOfTheDeviceRefuses", "ttyline.lock", Keeps::kThisDevice, false, false},
    {"AnyNameOfAHolderOfAnotherDeviceIsLeft", "LCK..some-other-link", Keeps::kAnotherDevice, true, true},
    {"AnyNameOfAHolderOfNothingIsLeft", "LCK..some-other-link", Keeps::kNothing, true, true},
    {"TheLinksNameOfAHolderOfAnotherDeviceIsLeft", "LCK..modem", Keeps::kAnotherDevice, true, true},
    {"ThePathBelowDevOfAHolderOfNothingIsLeft", "LCK..pts_{n}", Keeps::kNothing, true, true},
    {"TheLinksNameOfAHolderOfTheDeviceRefuses", "LCK..modem", Keeps::kThisDevice, false, false},
    // The port's own name stands for this device alone: its holder counts whatever it has open.
    {"TheOwnNameOfAHolderOfNothingRefuses", "LCK..{n}", Keeps::kNothing, false, false},
};

class HolderDescriptors : public PortLockTest, public testing::WithParamInterface<DescriptorCase> {};

TEST_P(HolderDescriptors, DecideWhetherItHoldsThePort) {
  const DescriptorCase& c = GetParam();
  const std::string device = directory_ + "/modem";
  std::filesystem::create_symlink(device_, device);
  int otherMaster = -1;
  std::string other;
  if (c.keeps == Keeps::kAnotherDevice) {
    otherMaster = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(otherMaster, 0);
    ASSERT_EQ(grantpt(otherMaster), 0);
    ASSERT_EQ(unlockpt(otherMaster), 0);
    other = ptsname(otherMaster);
  }
  const pid_t holder = StartChild("vkar holder", [&] {
    if (c.keeps == Keeps::kThisDevice) return true;  // the test's descriptor of the device, kept
    close(fd_);
    return c.keeps == Keeps::kNothing || open(other.c_str(), O_RDWR | O_NOCTTY) >= 0;
  });
  ASSERT_GT(holder, 0);
  const std::string path = lockDir_ + "/" + Filled(c.lockName, {{"n", std::filesystem::path(device_).filename().string()}});
  WriteBytes(path, LockText(holder));

  std::unique_ptr<PortLock> lock = Lock();
  EXPECT_EQ(lock->TakeLockFile(device), c.taken);
  EXPECT_EQ(said_, c.taken ? Said{}
                           : Said{"DSZ: " + device + " is in use: process " + std::to_string(holder) +
                                  " (vkar holder) holds its lock file " + path +
                                  "; end that program or choose another port"});
  if (path != lockPath_) {
    EXPECT_EQ(LockNow(), c.ownMade ? LockText(getpid()) : "(none)");
  }
  EXPECT_EQ(Now(path), LockText(holder)) << "the holder's lock file is left as it was";
  lock->Release();
  EXPECT_EQ(Now(path), LockText(holder));
  if (otherMaster >= 0) close(otherMaster);
}

INSTANTIATE_TEST_SUITE_P(PortLock, HolderDescriptors, testing::ValuesIn(kDescriptorCases),
                         [](const testing::TestParamInfo<DescriptorCase>& p) { return p.param.name; });

// Every program has /dev/null open: a port named by it is judged by its lock file's names
// alone, not by who has it open.
TEST_F(PortLockTest, AMemoryDeviceIsJudgedByItsNamesAlone) {
  const int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  const pid_t holder = StartChild("vkar holder");
  close(null);
  ASSERT_GT(holder, 0);
  WriteBytes(lockDir_ + "/LCK..other", LockText(holder));
  std::unique_ptr<PortLock> lock = Lock();
  EXPECT_TRUE(lock->TakeLockFile("/dev/null"));
  EXPECT_EQ(said_, Said{});
  EXPECT_EQ(Now(lockDir_ + "/LCK..null"), LockText(getpid()));
}

// Files of other names that are no live lock of the device are left as they are, unread
// beyond their first line: of an ended process, of no process, or no plain file.
TEST_F(PortLockTest, OtherFilesInTheLockDirectoryAreLeftAlone) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"LCK..ttyS9", LockText(platform::EndedProcess())}, {"LCK..words", "minicom\n"}, {"notes", ""}};
  for (const auto& [name, text] : files) WriteBytes(lockDir_ + "/" + name, text);
  ASSERT_EQ(mkfifo((lockDir_ + "/LCK..fifo").c_str(), 0644), 0);
  ASSERT_TRUE(std::filesystem::create_directory(lockDir_ + "/subsys"));
  const std::string fifo = platform::WhatIsAt(lockDir_ + "/LCK..fifo");
  std::unique_ptr<PortLock> lock = Lock();
  ASSERT_TRUE(lock->TakeLockFile(device_));
  EXPECT_EQ(said_, Said{});
  lock->Release();
  for (const auto& [name, text] : files) EXPECT_EQ(Now(lockDir_ + "/" + name), text) << name;
  EXPECT_EQ(platform::WhatIsAt(lockDir_ + "/LCK..fifo"), fifo);
}

// ---------------------------------------------------------------------------------------------
// A terminal program suspended to the shell the adapter runs in (a stopped job of the adapter's
// session and user) lends its line: said once, its lock left as it is. Running, of another
// session or of another user, it is refused as any holder is.

enum class Job { kStopped, kRunning, kStoppedInAnotherSession, kStoppedOfAnotherUser };
enum class HeldHow { kOwnName, kPathBelowDev, kAnyName, kFlock };

struct StoppedCase {
  const char* name;
  Job job;
  HeldHow how;
  bool lent;
};
void PrintTo(const StoppedCase& c, std::ostream* os) { *os << c.name; }

const StoppedCase kStoppedCases[] = {
    {"StoppedByTheOwnNameLends", Job::kStopped, HeldHow::kOwnName, true},
    {"StoppedByThePathBelowDevLends", Job::kStopped, HeldHow::kPathBelowDev, true},
    {"StoppedByAnyNameLends", Job::kStopped, HeldHow::kAnyName, true},
    {"StoppedByAFlockLends", Job::kStopped, HeldHow::kFlock, true},
    {"RunningByTheOwnNameIsRefused", Job::kRunning, HeldHow::kOwnName, false},
    {"RunningByAFlockIsRefused", Job::kRunning, HeldHow::kFlock, false},
    {"StoppedInAnotherSessionIsRefused", Job::kStoppedInAnotherSession, HeldHow::kPathBelowDev, false},
    {"StoppedInAnotherSessionByAFlockIsRefused", Job::kStoppedInAnotherSession, HeldHow::kFlock, false},
    {"StoppedOfAnotherUserIsRefused", Job::kStoppedOfAnotherUser, HeldHow::kOwnName, false},
    {"StoppedOfAnotherUserByAFlockIsRefused", Job::kStoppedOfAnotherUser, HeldHow::kFlock, false},
};

constexpr uid_t kNobody = 65534;  // another user, for the cases that need one (root alone may be it)

class StoppedHolder : public PortLockTest, public testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedHolder, LendsTheLineOnlyAsAJobOfThisSession) {
  const StoppedCase& c = GetParam();
  if (c.job == Job::kStoppedOfAnotherUser && geteuid() != 0) GTEST_SKIP() << "another user's process needs root";
  const pid_t holder = StartChild("minicom", [&] {
    if (c.job == Job::kStoppedInAnotherSession && setsid() < 0) return false;
    if (c.job == Job::kStoppedOfAnotherUser && (setresgid(kNobody, kNobody, kNobody) != 0 ||
                                                setresuid(kNobody, kNobody, kNobody) != 0))
      return false;
    return c.how != HeldHow::kFlock || flock(fd_, LOCK_EX | LOCK_NB) == 0;
  });
  ASSERT_GT(holder, 0);
  if (c.job != Job::kRunning) {
    ASSERT_EQ(kill(holder, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status));
  }
  const std::string number = std::filesystem::path(device_).filename().string();
  const std::string path = c.how == HeldHow::kOwnName       ? lockPath_
                           : c.how == HeldHow::kPathBelowDev ? lockDir_ + "/LCK..pts_" + number
                           : c.how == HeldHow::kAnyName      ? lockDir_ + "/LCK..line"
                                                             : std::string();
  if (!path.empty()) WriteBytes(path, LockText(holder));

  std::unique_ptr<PortLock> lock = Lock();
  const bool taken = lock->TakeLockFile(device_) && lock->TakeFlock(OpenDevice());
  EXPECT_EQ(taken, c.lent);
  const std::string pid = std::to_string(holder);
  const std::string said =
      c.lent ? "DSZ: the line of minicom, process " + pid + ", which is stopped: lent for this transfer"
      : c.how == HeldHow::kFlock
          ? "DSZ: " + device_ + " is in use: process " + pid + " (minicom) holds its lock (flock); end that program or choose another port"
          : "DSZ: " + device_ + " is in use: process " + pid + " (minicom) holds its lock file " + path +
                "; end that program or choose another port";
  EXPECT_EQ(said_, Said{said});
  if (!path.empty()) {
    EXPECT_EQ(Now(path), LockText(holder)) << "the holder's lock file is as it left it";
  }
  lock->Release();
  for (const std::string& name : LockNames(device_)) {
    const std::string at = lockDir_ + "/" + name;
    EXPECT_EQ(Now(at), at == path ? LockText(holder) : "(none)") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(PortLock, StoppedHolder, testing::ValuesIn(kStoppedCases),
                         [](const testing::TestParamInfo<StoppedCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// The adapter run by a user other than the lock directory's and the holders' (as a user runs it
// beside root's daemons): another user's descriptors cannot be read, and another user's stale
// file in a directory of sticky bit cannot be removed.

class AsAnotherUser : public PortLockTest {
 protected:
  void SetUp() override {
    PortLockTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "running the adapter as another user needs root";
    // The lock directory as /run/lock is: anybody's, with the sticky bit.
    ASSERT_EQ(chmod(lockDir_.c_str(), 01777), 0);
    ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(device_.c_str(), 0666), 0);
  }
  // TakeLockFile on device as the other user, in a child.
  Outcome TakeAsNobody(const std::string& device) {
    return InChild("vkar-line", [&](PortLock& lock) {
      if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
      const bool taken = lock.TakeLockFile(device);
      if (taken) {
        for (const std::string& name : LockNames(device)) {
          const std::string path = lockDir_ + "/" + name;
          if (Now(path) != LockText(getpid())) continue;
          if (write(made_[1], (path + "\n").data(), path.size() + 1) < 0) _exit(4);
        }
      }
      return taken;
    });
  }
  int made_[2] = {-1, -1};
};

// A holder whose descriptors cannot be read is judged by the name alone, as before: by one of
// the port's names it holds the port; by any other name it says nothing of it.
TEST_F(AsAnotherUser, AHolderWhoseDescriptorsCannotBeReadCountsByThePortsNamesAlone) {
  for (const bool portsName : {true, false}) {
    SCOPED_TRACE(portsName);
    const std::string link = directory_ + "/modem";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(device_, link);
    const pid_t holder = StartChild("minicom", [this] {
      close(fd_);  // it holds another device; which, nobody may see
      return true;
    });
    ASSERT_GT(holder, 0);
    const std::string path = lockDir_ + (portsName ? "/LCK..modem" : "/LCK..elsewhere");
    WriteBytes(path, LockText(holder));
    ASSERT_EQ(pipe(made_), 0);
    const Outcome outcome = TakeAsNobody(link);
    close(made_[1]);
    close(made_[0]);
    EXPECT_EQ(outcome.status, portsName ? 1 : 0);
    EXPECT_EQ(outcome.said, portsName ? Said{"DSZ: " + link + " is in use: process " + std::to_string(holder) +
                                             " (minicom) holds its lock file " + path +
                                             "; end that program or choose another port"}
                                      : Said{});
    EXPECT_EQ(Now(path), LockText(holder));
    std::filesystem::remove(path);
  }
}

TEST_F(AsAnotherUser, AStaleLockFileThatCannotBeRemovedIsSaidOnceAndLeft) {
  const pid_t gone = platform::EndedProcess();
  WriteBytes(lockPath_, LockText(gone));  // root's, in the sticky directory
  ASSERT_EQ(pipe(made_), 0);
  const Outcome outcome = TakeAsNobody(device_);
  close(made_[1]);
  std::string made;
  char buffer[512];
  for (ssize_t got; (got = read(made_[0], buffer, sizeof buffer)) > 0;) made.append(buffer, static_cast<std::size_t>(got));
  close(made_[0]);
  EXPECT_EQ(outcome.status, 0) << "the port goes ahead without it";
  EXPECT_EQ(outcome.said, Said{"DSZ: the stale lock file " + lockPath_ + " (process " + std::to_string(gone) +
                               " has ended) cannot be removed (Operation not permitted): " + device_ +
                               " is locked without it"});
  EXPECT_EQ(made, lockDir_ + "/LCK..pts_" + std::filesystem::path(device_).filename().string() + "\n")
      << "minicom's name is made all the same";
  EXPECT_EQ(LockNow(), LockText(gone)) << "the stale file is left";
  for (const std::string& name : LockNames(device_)) {
    if (name != lockName_) {
      EXPECT_EQ(Now(lockDir_ + "/" + name), "(none)") << "given back: " << name;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Where lock files go.

class DefaultLockDirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("VKAR_LOCK_DIR");
    if (before != nullptr) saved_ = before;
  }
  void TearDown() override {
    if (saved_) {
      setenv("VKAR_LOCK_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("VKAR_LOCK_DIR");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(DefaultLockDirectoryTest, IsTheOneGivenElseTheSystemsOwn) {
  const std::string system = std::filesystem::is_directory("/run/lock") ? "/run/lock" : "/var/lock";
  setenv("VKAR_LOCK_DIR", "/somewhere/locks", 1);
  EXPECT_EQ(DefaultLockDirectory(), "/somewhere/locks");
  setenv("VKAR_LOCK_DIR", "", 1);
  EXPECT_EQ(DefaultLockDirectory(), system) << "set but empty counts as not set";
  unsetenv("VKAR_LOCK_DIR");
  EXPECT_EQ(DefaultLockDirectory(), system);
}

}  // namespace
}  // namespace line
