#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

struct ErrnoRow {
  int err;
  int errorNumber;
};

// The host's refusals, in the words of the error trap's numbers. Whatever is not here is 51.
constexpr ErrnoRow kErrnoRows[] = {
    {ENOENT, 53},  // file not found
    {ENOTDIR, 76}, // path not found
    {EMFILE, 67},  // too many open files
    {ENFILE, 67},
    {EACCES, 75},  // access denied
    {EPERM, 75},
    {EISDIR, 75},  // DOS answers a directory opened as a file with "access denied"
    {ENOSPC, 61},  // disk full
    {EROFS, 70},   // write-protected
    {EIO, 57},     // general failure
    {ENOMEM, 7},   // insufficient memory
    {E2BIG, 7},    // a program's arguments and environment do not fit
};

constexpr int kOtherRefusal = 51;

// The list of open files, newest first; CloseAllFiles walks it.
OpenFile* g_openFiles = nullptr;

bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

char AsciiLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// DOS names have no case; only the letters A to Z fold, so that the choice never depends on a
// locale.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace

int ErrorNumberForErrno(int err) {
  for (const ErrnoRow& row : kErrnoRows)
    if (row.err == err) return row.errorNumber;
  return kOtherRefusal;
}

int ErrorNumberForPath(int err, const std::string& path) {
  if (err == ENOENT) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      const std::string directory = slash == 0 ? std::string("/") : path.substr(0, slash);
      struct stat info {};
      if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return 76;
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
  int fd;
  do {
    fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorNumberForPath(errno, name);
  // A directory opens for reading on this host but not under DOS: refuse it here, at the open,
  // where DOS refused it.
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    return ErrorNumberForErrno(EISDIR);
  }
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

int OutputFile::Create(const std::string& name) {
  Close();
  int fd;
  do {
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorNumberForPath(errno, name);
  Adopt(fd);
  return 0;
}

int OutputFile::Write(std::string_view data) {
  if (fd_ < 0) return ErrorNumberForErrno(EBADF);
  const char* rest = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t written = write(fd_, rest, left);
    if (written < 0 && errno == EINTR) continue;
    // Nothing written is a full disk, as DOS reports fewer bytes than asked; a partial write is
    // carried on, and the next write then tells why it stopped.
    if (written == 0) return ErrorNumberForErrno(ENOSPC);
    if (written < 0) return ErrorNumberForErrno(errno);
    rest += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}

int OutputFile::Close() {
  const int err = Release();
  return err == 0 ? 0 : ErrorNumberForErrno(err);
}

void CloseAllFiles() {
  while (g_openFiles != nullptr) g_openFiles->Release();
}

}  // namespace platform
