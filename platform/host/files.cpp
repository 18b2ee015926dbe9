#include "platform/host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "errors/error_numbers.h"
#include "platform/common/ascii.h"
#include "platform/common/write_all.h"

namespace platform {
namespace {

struct ErrnoRow {
  int err;
  int errorNumber;
};

// The host's refusals, in the program's error numbers. Whatever is not here is kOtherRefusal.
constexpr ErrnoRow kErrnoRows[] = {
    {ENOENT, vkar::kFileNotFound},
    {ENOTDIR, vkar::kPathNotFound},
    {EMFILE, vkar::kTooManyFiles},
    {ENFILE, vkar::kTooManyFiles},
    {EACCES, vkar::kAccessDenied},
    {EPERM, vkar::kAccessDenied},
    {EISDIR, vkar::kAccessDenied},  // DOS answers a directory opened as a file with "access denied"
    {ENOSPC, vkar::kDiskFull},
    {EDQUOT, vkar::kDiskFull},      // the user's share of the disk is full
    {EFBIG, vkar::kDiskFull},       // past the file-size limit (ulimit -f): full, for us
    {EROFS, vkar::kWriteProtected},
    {EIO, vkar::kDeviceFailure},
    {ENOMEM, vkar::kOutOfMemory},
    {E2BIG, vkar::kOutOfMemory},    // a program's arguments and environment do not fit
};

// The list of open files, newest first; CloseAllFiles walks it.
OpenFile* g_openFiles = nullptr;

// DOS names have no case; only the letters A to Z fold, so that the choice never depends on a
// locale.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// What may stand where the program expects a file. A directory opens for reading on this host
// but not under DOS; a FIFO or a socket would make the program wait for someone at the other
// end: each is refused the way DOS refused what was no file, "access denied". A character
// device (a terminal, /dev/zero) is read and written as DOS did its devices.
bool IsNoFile(mode_t mode) { return S_ISDIR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

// Opens name with flags, never waiting: a FIFO would hold the open until a writer (or reader)
// came. The open is made non-blocking, what was opened is looked at, and the descriptor goes on
// blocking as usual. 0 and fd, or the error number.
int OpenWithoutWaiting(const std::string& name, int flags, int& fd) {
  do {
    fd = open(name.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    // A socket cannot be opened at all, and a FIFO with no reader not for writing: both say
    // "no such device", which for these is no file where a file belongs.
    struct stat info {};
    if (err == ENXIO && stat(name.c_str(), &info) == 0 && IsNoFile(info.st_mode))
      return vkar::kAccessDenied;
    return ErrorNumberForPath(err, name);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || IsNoFile(info.st_mode)) {
    close(fd);
    fd = -1;
    return vkar::kAccessDenied;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int err = errno;
    close(fd);
    fd = -1;
    return ErrorNumberForErrno(err);
  }
  return 0;
}

// The directory part of path with its slash ("" for a bare name), and the name after it.
std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string NamePart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file that is replaced must be one the program could have written: a read-only one (or one
// on a read-only disk) refuses, as the create did under DOS. A link in its place, or nothing,
// is simply replaced. 0, or the error number.
int CheckReplaceable(const std::string& name) {
  struct stat info {};
  if (lstat(name.c_str(), &info) != 0) return errno == ENOENT ? 0 : ErrorNumberForPath(errno, name);
  if (S_ISLNK(info.st_mode)) return 0;
  if (IsNoFile(info.st_mode)) return vkar::kAccessDenied;
  if (!S_ISREG(info.st_mode)) return 0;
  // Opened for writing (never truncated, never through a link) and closed at once: the host's
  // own answer, for every user root included.
  int fd = -1;
  if (const int error = OpenWithoutWaiting(name, O_WRONLY | O_NOFOLLOW, fd); error != 0) return error;
  close(fd);
  return 0;
}

// The new file under way, for RemoveUnfinishedFile in a signal handler: its name is copied here
// once the file exists, before anything is written, and `unfinished` is set after the copy and
// cleared once the file has taken its name or is gone. Only one file is ever open.
char unfinishedName[PATH_MAX];
std::atomic<bool> unfinished{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");

void NoteUnfinished(const std::string& temporary) {
  if (temporary.size() >= sizeof unfinishedName) return;  // cannot be noted: left to chance
  std::memcpy(unfinishedName, temporary.c_str(), temporary.size() + 1);
  unfinished.store(true);
}

// A fresh name in the same directory, so that the rename never crosses file systems: hidden,
// made of the final name and random digits.
std::string TemporaryName(const std::string& name) {
  std::uint64_t random = 0;
  if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    random = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(time(nullptr));
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
  return DirectoryPart(name) + "." + NamePart(name) + "." + digits;
}

}  // namespace

int ErrorNumberForErrno(int err) {
  for (const ErrnoRow& row : kErrnoRows)
    if (row.err == err) return row.errorNumber;
  return vkar::kOtherRefusal;
}

int ErrorNumberForPath(int err, const std::string& path) {
  if (err == ENOENT) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      const std::string directory = slash == 0 ? std::string("/") : path.substr(0, slash);
      struct stat info {};
      if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return vkar::kPathNotFound;
    }
  }
  return ErrorNumberForErrno(err);
}

std::string FindFileIgnoringCase(std::string_view name) {
  const std::string exact(name);
  DIR* directory = opendir(".");
  // An unreadable directory: the open of the exact name tells what is wrong.
  if (directory == nullptr) return exact;
  bool found = false;
  std::string best;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view candidate(entry->d_name);
    if (candidate == name) {
      closedir(directory);
      return exact;
    }
    if (SameIgnoringCase(candidate, name) && (!found || candidate < best)) {
      best = candidate;
      found = true;
    }
  }
  closedir(directory);
  return found ? best : exact;
}

OpenFile::~OpenFile() { Release(); }

void OpenFile::Adopt(int fd) {
  Release();
  fd_ = fd;
  prevOpen_ = nullptr;
  nextOpen_ = g_openFiles;
  if (g_openFiles != nullptr) g_openFiles->prevOpen_ = this;
  g_openFiles = this;
}

int OpenFile::Release() {
  if (fd_ < 0) return 0;
  if (prevOpen_ != nullptr)
    prevOpen_->nextOpen_ = nextOpen_;
  else
    g_openFiles = nextOpen_;
  if (nextOpen_ != nullptr) nextOpen_->prevOpen_ = prevOpen_;
  prevOpen_ = nullptr;
  nextOpen_ = nullptr;
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is gone even when close reports EINTR; closing it again could close a file
  // that someone else has opened meanwhile.
  if (close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

int InputFile::Open(const std::string& name) {
  Close();
  int fd = -1;
  if (const int error = OpenWithoutWaiting(name, O_RDONLY, fd); error != 0) return error;
  Adopt(fd);
  return 0;
}

long InputFile::Read(std::uint8_t* buffer, std::size_t size) {
  if (fd_ < 0) return -ErrorNumberForErrno(EBADF);
  ssize_t count;
  do {
    count = read(fd_, buffer, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return -ErrorNumberForErrno(errno);
  return static_cast<long>(count);
}

void InputFile::Close() { Release(); }

OutputFile::~OutputFile() { Abandon(); }

int OutputFile::Create(const std::string& name) {
  Abandon();
  if (const int error = CheckReplaceable(name); error != 0) return error;
  // Created exclusively, so never anyone else's file or a link; 0666 less the umask, as any new
  // file. A name taken already (by chance, or by someone guessing) is tried again with another.
  constexpr int kTries = 16;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const std::string temporary = TemporaryName(name);
    int fd;
    do {
      fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return ErrorNumberForPath(errno, name);
    Adopt(fd);
    temporary_ = temporary;
    name_ = name;
    NoteUnfinished(temporary_);
    return 0;
  }
  return ErrorNumberForErrno(EEXIST);
}

int OutputFile::Write(std::string_view data) {
  if (fd_ < 0) return ErrorNumberForErrno(EBADF);
  // Nothing written is a full disk, as DOS reports fewer bytes than asked; a partial write is
  // carried on, and the next write then tells why it stopped.
  const int error = WriteAllOrErrno(fd_, data.data(), data.size());
  return error == 0 ? 0 : ErrorNumberForErrno(error);
}

int OutputFile::Close() {
  if (temporary_.empty()) return 0;
  // On the disk before it takes the name: a full disk that the writes did not tell shows here,
  // while the earlier file still stands.
  int err = 0;
  while (fsync(fd_) != 0) {
    if (errno == EINTR) continue;
    // A descriptor that cannot be synced (a file system without it) is no failure of the data.
    if (errno != EINVAL && errno != EROFS) err = errno;
    break;
  }
  if (const int closeErr = Release(); err == 0) err = closeErr;
  if (err == 0 && rename(temporary_.c_str(), name_.c_str()) != 0) err = errno;
  if (err != 0) {
    const std::string name = name_;
    Abandon();
    return ErrorNumberForPath(err, name);
  }
  unfinished.store(false);
  temporary_.clear();
  name_.clear();
  return 0;
}

void OutputFile::Abandon() {
  Release();
  if (!temporary_.empty()) unlink(temporary_.c_str());
  unfinished.store(false);
  temporary_.clear();
  name_.clear();
}

void RemoveUnfinishedFile() {
  if (!unfinished.load()) return;
  const int savedErrno = errno;
  unlink(unfinishedName);
  errno = savedErrno;
}

void CloseAllFiles() {
  while (g_openFiles != nullptr) g_openFiles->Closed();
}

}  // namespace platform
