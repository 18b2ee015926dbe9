#include "drivers/line/received_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>  // renameat2 and RENAME_NOREPLACE, where the C library has them
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace line {
namespace {

constexpr char kPrefix[] = ".vkar-receiving.";

// Directories used only as the base of the *at calls need no right to be read.
#ifdef O_PATH
constexpr int kBaseOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kBaseOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A file descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Listing = std::unique_ptr<DIR, DirCloser>;

// The umask as it is, read by setting one and putting the old one straight back.
mode_t CurrentUmask() {
  const mode_t mask = umask(077);
  umask(mask);
  return mask;
}

std::string Joined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The directory just made given mode 0700, which the umask may have cut; removed when it cannot
// be.
bool OwnersOnly(const std::string& path, mode_t mask) {
  if ((mask & 0700) == 0 || chmod(path.c_str(), 0700) == 0) return true;
  rmdir(path.c_str());
  return false;
}

// A directory of mode 0700 exactly: a umask that takes the owner's own rights away would leave
// one lrzsz cannot write into.
bool MakePrivate(const std::string& path, mode_t mask) {
  if (mkdir(path.c_str(), 0700) != 0) return false;
  return OwnersOnly(path, mask);
}

// An entry of a listing that is a regular file (symbolic links are not followed).
bool IsRegular(int dir, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat status {};
  return fstatat(dir, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

struct Arrival {
  int dir;  // keep/ or in/
  std::string name;
  long long size;
};

// The regular files of dir (dot files too), each with its size, in bytewise order of names.
std::vector<Arrival> RegularFiles(int dir) {
  std::vector<Arrival> files;
  if (dir < 0) return files;
  const int own = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return files;
  Listing listing(fdopendir(own));
  if (!listing) {
    close(own);
    return files;
  }
  while (const dirent* entry = readdir(listing.get())) {
    struct stat status {};
    if (fstatat(dir, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
    files.push_back({dir, entry->d_name, static_cast<long long>(status.st_size)});
  }
  // std::string compares as unsigned bytes, as a glob sorts in the C locale.
  std::sort(files.begin(), files.end(), [](const Arrival& a, const Arrival& b) { return a.name < b.name; });
  return files;
}

// A name is taken by anything there, a dangling symbolic link included.
bool IsFree(int dir, const std::string& name) {
  struct stat status {};
  return fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0;
}

// wanted when free, else the first free one of wanted.1, wanted.2, ...
std::string FreeName(int dir, const std::string& wanted) {
  std::string name = wanted;
  for (long n = 1; !IsFree(dir, name); ++n) name = wanted + "." + std::to_string(n);
  return name;
}

enum class Move { kDone, kTaken, kFailed };

// Moves the file to a free name without ever replacing what is there: the kernel's own check
// where the file system has it, else a look just before.
Move MoveWithoutReplacing(int fromDir, const std::string& from, int toDir, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return Move::kDone;
  if (errno == EEXIST) return Move::kTaken;
  if (errno != EINVAL && errno != ENOSYS) return Move::kFailed;
#endif
  if (!IsFree(toDir, to)) return Move::kTaken;
  return renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? Move::kDone : Move::kFailed;
}

// Puts the file in place under wanted or the next free name, never replacing a file: a hard link
// (which cannot replace one), or, on a file system without them, a move. Returns the name it got,
// or empty when it could not be put in place.
std::string Put(const Arrival& file, int destination, const std::string& wanted) {
  for (;;) {
    const std::string name = FreeName(destination, wanted);
    if (linkat(file.dir, file.name.c_str(), destination, name.c_str(), 0) == 0) return name;
    if (!IsFree(destination, name)) continue;  // taken meanwhile: the next free one
    switch (MoveWithoutReplacing(file.dir, file.name, destination, name)) {
      case Move::kDone:
        return name;
      case Move::kTaken:
        // Said to be there yet not to be seen: the next round would pick the same name.
        if (IsFree(destination, name)) return "";
        continue;
      case Move::kFailed:
        return "";
    }
  }
}

// The size lrzsz announced for a file of this name (the last one, should it name it twice), or -1.
long long AnnouncedSizeOf(const std::vector<AnnouncedSize>& announced, const std::string& name) {
  long long size = -1;
  for (const AnnouncedSize& one : announced) {
    if (one.name == name) size = one.size;
  }
  return size;
}

}  // namespace

std::string MakeReceivingDirectory(const std::string& destination, long pid) {
  const mode_t mask = CurrentUmask();
  // The name is ours only once we made it: one already there, whoever's it is, stays untouched.
  std::string dir = Joined(destination, kPrefix + std::to_string(pid));
  if (!MakePrivate(dir, mask)) {
    std::string pattern = Joined(destination, std::string(kPrefix) + "XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) return "";
    if (!OwnersOnly(pattern, mask)) return "";
    dir = pattern;
  }
  if (!MakePrivate(dir + "/in", mask) || !MakePrivate(dir + "/keep", mask)) {
    RemoveReceivingDirectory(dir);
    return "";
  }
  return dir;
}

void LinkArrivals(const std::string& dir) {
  const Listing in(opendir((dir + "/in").c_str()));
  if (!in) return;
  const Fd keep(open((dir + "/keep").c_str(), kBaseOpen));
  if (keep.get() < 0) return;
  const int inDir = dirfd(in.get());
  while (const dirent* entry = readdir(in.get())) {
    if (!IsRegular(inDir, *entry)) continue;
    // One keep/ has already stays as it is: the link fails, and nothing more is to be done.
    [[maybe_unused]] const int linked = linkat(inDir, entry->d_name, keep.get(), entry->d_name, 0);
  }
}

Keeping KeepReceived(const std::string& dir, const std::string& destination,
                     const std::vector<AnnouncedSize>& announced, bool endedWell, const std::string& me,
                     const std::function<void(const std::string&)>& say) {
  Keeping keeping;
  const Fd keep(open((dir + "/keep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const Fd in(open((dir + "/in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const Fd into(open(destination.empty() ? "." : destination.c_str(), kBaseOpen));
  std::vector<Arrival> files = RegularFiles(keep.get());
  const std::vector<Arrival> kept = files;
  for (Arrival& file : RegularFiles(in.get())) {
    const bool twin = std::binary_search(kept.begin(), kept.end(), file,
                                         [](const Arrival& a, const Arrival& b) { return a.name < b.name; });
    if (!twin) files.push_back(std::move(file));
  }
  // Data, never a program, whatever mode the sender gave it.
  const mode_t mode = 0666 & ~CurrentUmask();

  for (const Arrival& file : files) {
    const long long size = AnnouncedSizeOf(announced, file.name);
    const bool whole = size >= 0 ? file.size >= size : endedWell;
    if (!whole && file.size == 0) continue;  // nothing arrived: nothing to keep
    const std::string wanted = whole ? file.name : file.name + ".part";
    // Set before the file is put in place, so that it is never there with the sender's mode. A
    // file system without modes keeps its own.
    [[maybe_unused]] const int changed = fchmodat(file.dir, file.name.c_str(), mode, 0);
    const std::string name = Put(file, into.get(), wanted);
    if (name.empty()) {
      keeping.failed = wanted;
      return keeping;
    }
    keeping.files.push_back({name, file.size, whole});
    if (whole) {
      ++keeping.whole;
      keeping.wholeBytes += file.size;
      continue;
    }
    ++keeping.parts;
    keeping.partBytes = file.size;
    if (!say) continue;
    if (size >= 0) {
      say(me + ": " + file.name + ": only " + std::to_string(file.size) + " of " + std::to_string(size) +
          " bytes arrived; the partial file is kept as " + name);
    } else {
      say(me + ": " + file.name + ": the transfer did not end; the " + std::to_string(file.size) +
          " bytes that arrived are kept as " + name);
    }
  }
  return keeping;
}

void RemoveReceivingDirectory(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ignored;  // as rm -rf: what cannot go stays, unsaid
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace line
