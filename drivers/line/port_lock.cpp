#include "drivers/line/port_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "drivers/line/shown_text.h"
#include "platform/common/ascii.h"
#include "platform/common/write_all.h"

namespace line {
namespace {

// Another adapter may make the lock file between our look and our making it: we look again,
// this many times in all.
constexpr int kTries = 3;
// A lock file's first line is a PID; a program's name is at most 16 bytes. Longer text is
// nobody's lock and is read only this far.
constexpr std::size_t kLineLimit = 4096;

// The text of the file at path, up to limit bytes (all of it when limit is 0), or nothing when
// it cannot be opened. A FIFO or a terminal put in a lock file's place does not make us wait.
std::optional<std::string> ReadText(const std::string& path, std::size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (limit == 0 || text.size() < limit) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.find('\n') != std::string::npos && limit != 0) break;
  }
  close(fd);
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The first line of the file at path without the blanks around it (as the shell's `read` takes
// it), or nothing when the file cannot be opened.
std::optional<std::string> FirstLine(const std::string& path) {
  std::optional<std::string> text = ReadText(path, kLineLimit);
  if (!text) return std::nullopt;
  std::string_view first(*text);
  first = first.substr(0, first.find('\n'));
  while (!first.empty() && IsBlank(first.front())) first.remove_prefix(1);
  while (!first.empty() && IsBlank(first.back())) first.remove_suffix(1);
  return std::string(first);
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), platform::IsAsciiDigit);
}

std::string ProcPath(std::string_view pid, std::string_view entry) {
  std::string path = "/proc/";
  path += pid;
  if (!entry.empty()) {
    path += '/';
    path += entry;
  }
  return path;
}

// Pre: pid is digits. Whether a process of that number is there (its /proc directory is).
bool IsLive(std::string_view pid) {
  struct stat info {};
  return stat(ProcPath(pid, "").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Pre: pid is digits. Its program's name, or "?" when it cannot be read.
std::string ProgramOf(std::string_view pid) { return FirstLine(ProcPath(pid, "comm")).value_or("?"); }

std::string Named(std::string_view pid) { return std::string(pid) + " (" + ProgramOf(pid) + ")"; }

// The parent of process pid from its stat, "PID (NAME) STATE PPID ...", or 0 when it cannot be
// read. The name may hold blanks, parentheses and line feeds; what follows it cannot.
pid_t ParentOf(pid_t pid) {
  const std::optional<std::string> stat = ReadText(ProcPath(std::to_string(pid), "stat"), 0);
  if (!stat) return 0;
  const std::size_t nameEnd = stat->rfind(") ");
  if (nameEnd == std::string::npos) return 0;
  const std::size_t stateEnd = stat->find(' ', nameEnd + 2);
  if (stateEnd == std::string::npos) return 0;
  const char* ppid = stat->c_str() + stateEnd + 1;
  char* end = nullptr;
  errno = 0;
  const long parent = std::strtol(ppid, &end, 10);
  if (end == ppid || errno != 0 || parent <= 0 || parent > INT_MAX) return 0;
  return static_cast<pid_t>(parent);
}

// Pre: pid is digits. Whether process pid is this process or one of those it was started by.
bool IsAncestor(std::string_view pid) {
  for (pid_t walk = getpid(); walk > 1; walk = ParentOf(walk)) {
    if (std::to_string(walk) == pid) return true;
  }
  return false;
}

// The device a port's name leads to: a link such as /dev/serial/by-id/... is locked under the
// name of the device it points to, the name other programs lock it by.
std::string LockedDevice(const std::string& device) {
  struct stat info {};
  if (lstat(device.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return device;
  char* resolved = realpath(device.c_str(), nullptr);
  if (resolved == nullptr) return device;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A lock file's text: the PID as ten ASCII digits, right-aligned, and a line feed.
std::string LockText(pid_t pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// The file at info as the kernel lists its locks: the device of its file system as major:minor
// in hex, and its inode number.
std::string LockKeyOf(const struct stat& info) {
  char key[64];
  std::snprintf(key, sizeof key, "%02x:%02x:%ju", major(info.st_dev), minor(info.st_dev),
                static_cast<std::uintmax_t>(info.st_ino));
  return key;
}

// The blank-separated words of text.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (true) {
    at = text.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// The PID of a lock as /proc/locks (and an fdinfo's "lock:" line after its tag) lists it,
// "N: FLOCK ADVISORY WRITE PID MAJ:MIN:INODE START END", when it is a flock of key; else empty.
// A lock waited for ("N: -> FLOCK ...") is not held and does not count.
std::string_view FlockPidIn(std::string_view entry, std::string_view key) {
  const std::vector<std::string_view> words = Words(entry);
  if (words.size() < 6 || words[1] != "FLOCK" || words[5] != key) return {};
  return words[4];
}

// The PID that took the flock of key, from /proc/locks, or empty when none is listed. A flock
// taken by a process that has ended since (util-linux flock on a descriptor) lists that
// process, so the PID may be gone.
std::string FlockTaker(std::string_view key) {
  const std::optional<std::string> locks = ReadText("/proc/locks", 0);
  if (!locks) return {};
  std::string_view rest(*locks);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view pid = FlockPidIn(rest.substr(0, end), key);
    if (AllDigits(pid)) return std::string(pid);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return {};
}

// Whether the fdinfo text of a descriptor lists a flock of key on it.
bool HoldsFlock(std::string_view fdinfo, std::string_view key) {
  constexpr std::string_view kTag = "lock:";
  while (!fdinfo.empty()) {
    const std::size_t end = std::min(fdinfo.find('\n'), fdinfo.size());
    const std::string_view entry = fdinfo.substr(0, end);
    if (entry.substr(0, kTag.size()) == kTag && !FlockPidIn(entry.substr(kTag.size()), key).empty()) return true;
    fdinfo.remove_prefix(std::min(end + 1, fdinfo.size()));
  }
  return false;
}

// The names of a directory's entries that are numbers (processes in /proc, descriptors in fd).
std::vector<std::string> NumberedEntries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    if (AllDigits(entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(listing);
  return names;
}

// The processes other than this one that hold the flock of key now, through a descriptor of
// theirs (its fdinfo lists the lock), as "PID (NAME)", comma-separated, by PID.
std::string FlockHolders(std::string_view key) {
  const std::string self = std::to_string(getpid());
  std::set<long> holders;
  for (const std::string& pid : NumberedEntries("/proc")) {
    if (pid == self) continue;
    const std::string fdinfo = ProcPath(pid, "fdinfo");
    for (const std::string& fd : NumberedEntries(fdinfo)) {
      const std::optional<std::string> text = ReadText(fdinfo + "/" + fd, 0);
      if (text && HoldsFlock(*text, key)) {
        holders.insert(std::strtol(pid.c_str(), nullptr, 10));
        break;
      }
    }
  }
  std::string named;
  for (long pid : holders) {
    if (!named.empty()) named += ", ";
    named += Named(std::to_string(pid));
  }
  return named;
}

}  // namespace

std::string DefaultLockDirectory() {
  const char* given = std::getenv("VKAR_LOCK_DIR");
  if (given != nullptr && *given != '\0') return given;
  struct stat info {};
  if (stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode)) return "/run/lock";
  return "/var/lock";
}

PortLock::PortLock(std::string me, pid_t owner, std::string lockDirectory,
                   std::function<void(const std::string&)> say)
    : me_(std::move(me)), owner_(owner), lockDirectory_(std::move(lockDirectory)), say_(std::move(say)) {}

PortLock::~PortLock() { Release(); }

// What is said names lock files, devices and processes others may have named (a lock file's
// path under a shared directory, a process's own name for itself): it is shown, never obeyed.
void PortLock::Say(const std::string& text) const {
  if (say_) say_(me_ + ": " + ShownText(text));
}

bool PortLock::TakeLockFile(const std::string& device) {
  device_ = device;
  ancestorHolds_ = false;
  const std::string lockName = "LCK.." + BaseName(LockedDevice(device));
  const std::string path = lockDirectory_ + "/" + lockName;
  const std::string mine = std::to_string(owner_);
  for (int tries = 0; tries < kTries; ++tries) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
      std::string pid = FirstLine(path).value_or("");
      if (!AllDigits(pid)) {
        Say(device + " is locked by " + path + ", which names no process; remove it if no program uses the port");
        return false;
      }
      pid.erase(0, std::min(pid.find_first_not_of('0'), pid.size() - 1));
      if (pid == mine) {
        // The adapter's own, from an earlier step of the same transfer.
        lockFile_ = path;
        return true;
      }
      if (IsLive(pid)) {
        if (IsAncestor(pid)) {
          ancestorHolds_ = true;
          return true;
        }
        Say(device + " is in use: process " + Named(pid) + " holds its lock file " + path +
            "; end that program or choose another port");
        return false;
      }
      Say("removing the stale lock file " + path + " (process " + pid + " has ended)");
      unlink(path.c_str());
    }
    // Made only if it is not there: of two adapters starting at once, one makes it and the
    // other finds it and looks again.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd >= 0) {
      // Readable by all whatever the umask, for other programs to see who holds the port.
      fchmod(fd, 0644);
      const std::string text = LockText(owner_);
      const bool written = platform::WriteAll(fd, text.data(), text.size());
      if (close(fd) == 0 && written) {
        lockFile_ = path;
        return true;
      }
      // A full file system: an empty lock file would name no process and stop the next user.
      unlink(path.c_str());
    }
    Say("the lock directory " + lockDirectory_ + " cannot be written: " + device +
        " is locked with flock alone, without " + lockName);
    return true;
  }
  // Others kept making and removing it while we looked: the flock decides.
  return true;
}

bool PortLock::TakeFlock(int fd) {
  int taken;
  do {
    taken = flock(fd, LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken == 0) return true;
  if (errno != EWOULDBLOCK) {
    Say(device_ + " cannot be flocked (" + std::strerror(errno) + "): it is guarded by its lock file alone");
    return true;
  }
  struct stat info {};
  const std::string key = fstat(fd, &info) == 0 ? LockKeyOf(info) : std::string();
  const std::string taker = key.empty() ? std::string() : FlockTaker(key);
  if (!taker.empty() && IsLive(taker)) {
    if (IsAncestor(taker)) return true;
    Say(device_ + " is in use: process " + Named(taker) +
        " holds its lock (flock); end that program or choose another port");
    return false;
  }
  if (ancestorHolds_) return true;
  // The taker has ended and another process keeps its descriptor.
  const std::string holders = key.empty() ? std::string() : FlockHolders(key);
  Say(device_ + " is in use: another program holds its lock (flock)" + (holders.empty() ? "" : ": " + holders) +
      "; end that program or choose another port");
  return false;
}

void PortLock::Release() {
  if (lockFile_.empty()) return;
  if (FirstLine(lockFile_) == std::to_string(owner_)) unlink(lockFile_.c_str());
  lockFile_.clear();
}

}  // namespace line
