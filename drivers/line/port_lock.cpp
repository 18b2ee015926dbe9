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

#include "drivers/shown/shown_text.h"
#include "platform/common/ascii.h"
#include "platform/common/same_file.h"
#include "platform/common/write_all.h"

namespace line {

// Whether a process has the port's device open, by the descriptors it holds; unknown when they
// cannot be read (another user's process); gone when there is no such process.
enum class Opens { kYes, kNo, kUnknown, kGone };

namespace {

// Another driver may make the lock file between our look and our making it: we look again,
// this many times in all.
constexpr int kTries = 3;
// A lock file's first line is a PID; a program's name is at most 16 bytes. Longer text is
// nobody's lock and is read only this far.
constexpr std::size_t kLineLimit = 4096;

// The text of the file at path, up to limit bytes (all of it when limit is 0), or nothing when
// it cannot be opened. For the kernel's files under /proc, which no user can put in place.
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

// What /proc/PID/stat says of a process: "PID (NAME) STATE PPID PGRP SESSION ...". The name
// may hold blanks, parentheses and line feeds; what follows it cannot.
struct ProcessFacts {
  char state = '?';
  pid_t parent = 0;
  pid_t session = 0;
};

// Pre: pid is digits. Its facts, or nothing when they cannot be read.
std::optional<ProcessFacts> FactsOf(std::string_view pid) {
  const std::optional<std::string> stat = ReadText(ProcPath(pid, "stat"), 0);
  if (!stat) return std::nullopt;
  const std::size_t nameEnd = stat->rfind(") ");
  if (nameEnd == std::string::npos) return std::nullopt;
  const std::vector<std::string_view> fields = Words(std::string_view(*stat).substr(nameEnd + 2));
  if (fields.size() < 4 || fields[0].size() != 1) return std::nullopt;
  ProcessFacts facts;
  facts.state = fields[0][0];
  long numbers[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const std::string field(fields[i == 0 ? 1 : 3]);
    char* end = nullptr;
    errno = 0;
    numbers[i] = std::strtol(field.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || numbers[i] < 0 || numbers[i] > INT_MAX) return std::nullopt;
  }
  facts.parent = static_cast<pid_t>(numbers[0]);
  facts.session = static_cast<pid_t>(numbers[1]);
  return facts;
}

pid_t ParentOf(pid_t pid) {
  const std::optional<ProcessFacts> facts = FactsOf(std::to_string(pid));
  return facts ? facts->parent : 0;
}

// Pre: pid is digits. Whether process pid is this process or one of those it was started by.
bool IsAncestor(std::string_view pid) {
  for (pid_t walk = getpid(); walk > 1; walk = ParentOf(walk)) {
    if (std::to_string(walk) == pid) return true;
  }
  return false;
}

// Pre: pid is digits. Whether process pid runs as this one's user: its real and effective user
// ids (the first two of its status's "Uid:" line) are this process's.
bool IsOfThisUser(std::string_view pid) {
  const std::optional<std::string> status = ReadText(ProcPath(pid, "status"), 0);
  if (!status) return false;
  const std::size_t at = status->find("\nUid:");
  if (at == std::string::npos) return false;
  const std::string_view line = std::string_view(*status).substr(at + 5, status->find('\n', at + 1) - at - 5);
  const std::vector<std::string_view> ids = Words(line);
  return ids.size() >= 2 && ids[0] == std::to_string(getuid()) && ids[1] == std::to_string(geteuid());
}

// Who may lend this process the line it holds: the program that started it (an ancestor, the
// terminal program that runs V-KAR as its child), or a job of its own session and user that is
// stopped (a terminal program suspended to the shell V-KAR was started from), which cannot read
// the line while it is stopped.
enum class Lender { kNone, kAncestor, kStoppedJob };

// Pre: pid is digits, a live process other than this one.
Lender LenderOf(std::string_view pid) {
  if (IsAncestor(pid)) return Lender::kAncestor;
  const std::optional<ProcessFacts> facts = FactsOf(pid);
  if (facts && facts->state == 'T' && facts->session == getsid(0) && IsOfThisUser(pid)) return Lender::kStoppedJob;
  return Lender::kNone;
}

// Pre: pid is digits. The listing is read with getdents64 itself and each descriptor looked at
// from its directory: the fewest system calls, for a lock directory may hold many files.
Opens HasOpen(std::string_view pid, dev_t rdev) {
  const int dir = open(ProcPath(pid, "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno == ENOENT ? Opens::kGone : Opens::kUnknown;
  Opens opens = Opens::kNo;
  alignas(dirent64) char buffer[8192];
  ssize_t got;
  // A listing that leaves much of the buffer free is whole: the kernel stops short only where
  // the next entry (a descriptor's number, a few bytes) does not fit.
  bool whole = false;
  while (opens == Opens::kNo && !whole && (got = getdents64(dir, buffer, sizeof buffer)) > 0) {
    whole = got < static_cast<ssize_t>(sizeof buffer) - 512;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      struct stat info {};
      if (platform::IsAsciiDigit(entry->d_name[0]) && fstatat(dir, entry->d_name, &info, 0) == 0 &&
          S_ISCHR(info.st_mode) && info.st_rdev == rdev) {
        opens = Opens::kYes;
        break;
      }
    }
  }
  close(dir);
  return opens;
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

// What a program's name for a device's lock file is made of (minicom's way): the path below
// /dev with '/' as '_' (/dev/pts/16: pts_16), else the base name of the path as given.
std::string BelowDev(const std::string& device) {
  constexpr std::string_view kDev = "/dev/";
  if (!device.starts_with(kDev)) return BaseName(device);
  std::string name = device.substr(kDev.size());
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// What is at a path, by its type, for the messages.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  return "no plain file";
}

}  // namespace

// What is at a lock path. The lock directory is anybody's: a link there is not followed, and
// nothing but a plain file is opened (a FIFO would make us wait, a device answer forever).
struct LockFound {
  enum class Kind { kNothing, kFile, kOther, kUnreadable };
  Kind kind = Kind::kNothing;
  std::string text;  // kFile: its first kLineLimit bytes
  dev_t dev = 0;     // kFile: which file it is
  ino_t ino = 0;
  std::string what;  // kOther: what is there instead ("a FIFO"); kUnreadable: why
};

namespace {

LockFound Other(mode_t mode) {
  LockFound found;
  found.kind = LockFound::Kind::kOther;
  found.what = KindOf(mode);
  return found;
}

// Pre: the file at path (in the directory of descriptor dir, or the current one) was found to be
// a plain file (a name another user may have changed since, so the open does not follow a link
// nor wait, and what it opened is looked at again).
LockFound ReadPlainFile(const std::string& path, int dir = AT_FDCWD) {
  const int fd = openat(dir, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    if (errno == ELOOP) return Other(S_IFLNK);
    LockFound found;
    found.kind = LockFound::Kind::kUnreadable;
    found.what = std::strerror(errno);
    return found;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return Other(info.st_mode);
  }
  LockFound found;
  found.kind = LockFound::Kind::kFile;
  found.dev = info.st_dev;
  found.ino = info.st_ino;
  char buffer[512];
  while (found.text.size() < kLineLimit && found.text.find('\n') == std::string::npos) {
    const ssize_t got = read(fd, buffer, std::min(sizeof buffer, kLineLimit - found.text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    found.text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return found;
}

// What is at the lock path. A path that cannot be looked at (a lock directory that is missing
// or no directory) holds nothing: making the lock file there then fails and says so.
LockFound LookAt(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  if (!S_ISREG(info.st_mode)) return Other(info.st_mode);
  return ReadPlainFile(path);
}

bool SameFile(const LockFound& found, dev_t dev, ino_t ino) {
  return found.kind == LockFound::Kind::kFile && platform::SameFile(found.dev, found.ino, dev, ino);
}

// The PID a lock file's text names, without leading zeros, or nothing. Its first line is the
// PID in ASCII digits with blanks around it, and possibly the names of its program and its
// user after it ("     12345 minicom alice"); a second number makes it nobody's.
std::optional<std::string> PidIn(std::string_view text) {
  const std::vector<std::string_view> words = Words(text.substr(0, text.find('\n')));
  if (words.empty() || !AllDigits(words[0]) || (words.size() > 1 && AllDigits(words[1]))) return std::nullopt;
  std::string pid(words[0]);
  pid.erase(0, std::min(pid.find_first_not_of('0'), pid.size() - 1));
  return pid;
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

// How making a lock file went.
enum class Making { kMade, kThere, kFailed };

// Makes the file at path holding text, readable by all whatever the umask (for other programs
// to see who holds the port), only if nothing is there, not even a link; info: the file made.
// It is written whole under a name of its own first and then linked into place, as UUCP's
// programs make theirs: a lock file another program reads is never seen empty, as one made in
// place would be between its making and its writing (two drivers on two links named alike
// want the same name at once). Where the file system makes no links, it is made in place.
Making MakeWhole(const std::string& path, const std::string& text, struct stat& info) {
  const std::string draft = path.substr(0, path.rfind('/') + 1) + "LTMP." + std::to_string(getpid());
  constexpr int kDraftFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = open(draft.c_str(), kDraftFlags, 0644);
  // An earlier one of this PID's, cut short, is this one's to remove.
  if (fd < 0 && errno == EEXIST && unlink(draft.c_str()) == 0) fd = open(draft.c_str(), kDraftFlags, 0644);
  if (fd < 0) return Making::kFailed;
  fchmod(fd, 0644);
  const bool written = platform::WriteAll(fd, text.data(), text.size());
  const bool known = fstat(fd, &info) == 0;
  // A full file system: an empty lock file would name no process and stop the next user.
  if (close(fd) != 0 || !written || !known) {
    unlink(draft.c_str());
    return Making::kFailed;
  }
  const int linked = link(draft.c_str(), path.c_str()) == 0 ? 0 : errno;
  unlink(draft.c_str());
  if (linked == 0) return Making::kMade;
  if (linked == EEXIST) return Making::kThere;
  if (linked != EPERM && linked != EOPNOTSUPP) return Making::kFailed;
  const int inPlace = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (inPlace < 0) return errno == EEXIST ? Making::kThere : Making::kFailed;
  fchmod(inPlace, 0644);
  const bool whole = platform::WriteAll(inPlace, text.data(), text.size()) && fstat(inPlace, &info) == 0;
  if (close(inPlace) != 0 || !whole) {
    unlink(path.c_str());
    return Making::kFailed;
  }
  return Making::kMade;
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

PortLock::Standing PortLock::Judge(const std::string& path, const LockFound& found, Counts counts, std::string& pid) {
  if (found.kind == LockFound::Kind::kNothing) return Standing::kFree;
  if (found.kind == LockFound::Kind::kOther) {
    Say(path + " is " + found.what + ", not a lock file; remove it to use the port");
    return Standing::kRefused;
  }
  if (found.kind == LockFound::Kind::kUnreadable) {
    Say(device_ + " is locked by " + path + ", which cannot be read (" + found.what +
        "); remove it if no program uses the port");
    return Standing::kRefused;
  }
  const std::optional<std::string> named = PidIn(found.text);
  if (!named) {
    Say(device_ + " is locked by " + path + ", which names no process; remove it if no program uses the port");
    return Standing::kRefused;
  }
  pid = *named;
  // The driver's own, from an earlier step of the same transfer.
  if (pid == std::to_string(owner_)) return Standing::kOwners;
  if (counts != Counts::kAlways && deviceKnown_) {
    const Opens opens = OpensOf(pid);
    if (opens == Opens::kGone) return Standing::kFree;
    if (opens == Opens::kNo || (opens == Opens::kUnknown && counts == Counts::kOnlyWhenOpen)) return Standing::kElsewhere;
  } else if (!IsLive(pid)) {
    return Standing::kFree;
  }
  if (Borrows(pid)) return Standing::kLent;
  Say(device_ + " is in use: process " + Named(pid) + " holds its lock file " + path +
      "; end that program or choose another port");
  return Standing::kRefused;
}

// A holder of several lock files has its descriptors read once.
Opens PortLock::OpensOf(const std::string& pid) {
  for (const auto& [seen, opens] : opensSeen_) {
    if (seen == pid) return opens;
  }
  const Opens opens = HasOpen(pid, rdev_);
  opensSeen_.emplace_back(pid, opens);
  return opens;
}

bool PortLock::Borrows(const std::string& pid) {
  switch (LenderOf(pid)) {
    case Lender::kAncestor: return true;
    case Lender::kStoppedJob:
      if (toldLent_.insert(pid).second) {
        Say("the line of " + ProgramOf(pid) + ", process " + pid + ", which is stopped: lent for this transfer");
      }
      return true;
    case Lender::kNone: break;
  }
  return false;
}

// The files of other names in the lock directory: a program may lock the port by a name of its
// own (minicom given another link to the device), which tells nothing of the port, so only a
// holder that has the device open counts. A file that is no lock file of a live process, or
// cannot be read, is another program's business and left alone.
bool PortLock::OtherFilesAllow(const std::vector<std::string>& names) {
  DIR* listing = opendir(lockDirectory_.c_str());
  if (listing == nullptr) return true;
  std::vector<std::string> others;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    // A name whose type the listing does not say is looked at first: it may be a FIFO.
    if (name == "." || name == ".." || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)) continue;
    struct stat info {};
    if (entry->d_type == DT_UNKNOWN &&
        (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)))
      continue;
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    others.emplace_back(name);
  }
  bool allowed = true;
  for (const std::string& name : others) {
    const LockFound found = ReadPlainFile(name, dirfd(listing));
    if (found.kind != LockFound::Kind::kFile || !PidIn(found.text)) continue;
    const std::string path = lockDirectory_ + "/" + name;
    std::string pid;
    const Standing standing = Judge(path, found, Counts::kOnlyWhenOpen, pid);
    if (standing == Standing::kRefused) {
      allowed = false;
      break;
    }
    if (standing == Standing::kLent) lent_ = true;
  }
  closedir(listing);
  return allowed;
}

PortLock::Taking PortLock::TakeName(const std::string& name, bool own) {
  const std::string path = lockDirectory_ + "/" + name;
  const Counts counts = own ? Counts::kAlways : Counts::kUnlessElsewhere;
  for (int tries = 0; tries < kTries; ++tries) {
    const LockFound found = LookAt(path);
    std::string pid;
    switch (Judge(path, found, counts, pid)) {
      case Standing::kRefused: return Taking::kRefused;
      case Standing::kLent: lent_ = true; return Taking::kDone;
      // Another device's, by a name that stands for both: it stays its holder's.
      case Standing::kElsewhere: return Taking::kDone;
      case Standing::kOwners: made_.push_back({path, found.dev, found.ino, found.text}); return Taking::kDone;
      case Standing::kFree: break;
    }
    if (found.kind == LockFound::Kind::kFile) {
      // Only the file read: one put in its place since is looked at again.
      struct stat info {};
      if (lstat(path.c_str(), &info) == 0 && platform::SameFile(info, found.dev, found.ino) &&
          unlink(path.c_str()) != 0 && errno != ENOENT) {
        // In a directory of sticky bit, another user's file: it stays, and the port goes
        // without this name.
        Say("the stale lock file " + path + " (process " + pid + " has ended) cannot be removed (" +
            std::strerror(errno) + "): " + device_ + " is locked without it");
        return Taking::kDone;
      }
      Say("removing the stale lock file " + path + " (process " + pid + " has ended)");
    }
    // Made only if nothing is there, not even a link: of two drivers starting at once, one
    // makes it and the other finds it and looks again. It appears whole, never empty.
    const std::string text = LockText(owner_);
    struct stat info {};
    const Making making = MakeWhole(path, text, info);
    if (making == Making::kThere) continue;
    if (making == Making::kMade) {
      made_.push_back({path, info.st_dev, info.st_ino, text});
      return Taking::kDone;
    }
    Say("the lock directory " + lockDirectory_ + " cannot be written: " + device_ +
        " is locked with flock alone, without " + name);
    return Taking::kNoDirectory;
  }
  // Others kept making and removing it while we looked: the flock decides.
  Say(path + " kept changing while it was read: " + device_ + " is locked with flock alone");
  return Taking::kDone;
}

bool PortLock::TakeLockFile(const std::string& device) {
  device_ = device;
  lent_ = false;
  opensSeen_.clear();
  struct stat info {};
  // The memory devices (/dev/null, /dev/zero: major 1) are open in most programs and never a
  // line: a holder's descriptors tell nothing of them.
  deviceKnown_ = stat(device.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) != 1;
  rdev_ = deviceKnown_ ? info.st_rdev : 0;
  const std::vector<std::string> names = LockNames(device);
  // Every name is looked at before one is made: a refusal leaves nothing behind.
  std::vector<bool> free(names.size(), false);
  for (std::size_t at = 0; at < names.size(); ++at) {
    const std::string path = lockDirectory_ + "/" + names[at];
    std::string pid;
    switch (Judge(path, LookAt(path), at == 0 ? Counts::kAlways : Counts::kUnlessElsewhere, pid)) {
      case Standing::kRefused: return false;
      case Standing::kLent: lent_ = true; break;
      case Standing::kFree:
      case Standing::kOwners: free[at] = true; break;
      case Standing::kElsewhere: break;
    }
  }
  if (deviceKnown_ && !OtherFilesAllow(names)) return false;
  // Each name that is free is made, minicom's too: minicom looks for nothing else.
  for (std::size_t at = 0; at < names.size(); ++at) {
    if (!free[at]) continue;
    const Taking taking = TakeName(names[at], at == 0);
    if (taking == Taking::kRefused) {
      Release();
      return false;
    }
    if (taking == Taking::kNoDirectory) break;
  }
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
    if (Borrows(taker)) return true;
    Say(device_ + " is in use: process " + Named(taker) +
        " holds its lock (flock); end that program or choose another port");
    return false;
  }
  if (lent_) return true;
  // The taker has ended and another process keeps its descriptor.
  const std::string holders = key.empty() ? std::string() : FlockHolders(key);
  Say(device_ + " is in use: another program holds its lock (flock)" + (holders.empty() ? "" : ": " + holders) +
      "; end that program or choose another port");
  return false;
}

void PortLock::Release() {
  for (const Made& made : std::exchange(made_, {})) {
    const LockFound found = LookAt(made.path);
    if (SameFile(found, made.dev, made.ino) && found.text == made.text) {
      unlink(made.path.c_str());
    } else if (found.kind != LockFound::Kind::kNothing) {
      Say(made.path + " was replaced while the port was held" +
          (found.kind == LockFound::Kind::kOther ? " (it is now " + found.what + ")" : std::string()) +
          "; it is left in place");
    }
  }
}

std::vector<std::string> LockNames(const std::string& device) {
  const std::string target = LockedDevice(device);
  std::vector<std::string> names{"LCK.." + BaseName(target)};
  for (const std::string& name : {"LCK.." + BelowDev(target), "LCK.." + BelowDev(device)}) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

}  // namespace line
