#include "drivers/arrivals/receiving_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "platform/common/same_file.h"

namespace line {
namespace {

constexpr char kPrefix[] = ".vkar-receiving.";

// The umask as it is, read by setting one and putting the old one straight back.
mode_t CurrentUmask() {
  const mode_t mask = umask(077);
  umask(mask);
  return mask;
}

int OpenFolder(int dir, const char* name) {
  return openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// A folder this program has just made in dir, opened without following a link and found to be
// its own; given mode 0700, which the umask may have cut. -1 (and the folder left as it is when
// it is not this program's) when it is none.
int OpenOwnFolder(int dir, const char* name) {
  const int fd = OpenFolder(dir, name);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (fchmod(fd, 0700) != 0 && (CurrentUmask() & 0700) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A name of the form .vkar-receiving.XXXXXX, X a letter or digit at random.
std::string FreshName() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string name = kPrefix;
  for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
  return name;
}

// The names of a folder's entries, read and the listing closed before anything is done with
// them, so that a walk down holds one descriptor a level.
std::vector<std::string> EntriesOf(int folder) {
  std::vector<std::string> names;
  const int own = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return names;
  DIR* listing = fdopendir(own);
  if (listing == nullptr) {
    close(own);
    return names;
  }
  while (const dirent* entry = readdir(listing))
    if (!IsDots(entry->d_name)) names.emplace_back(entry->d_name);
  closedir(listing);
  return names;
}

// Removes everything in folder, at any depth; what cannot go stays, unsaid (as rm -rf).
void RemoveTree(int folder) {
  for (const std::string& name : EntriesOf(folder)) {
    struct stat info {};
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      const Fd inner(OpenFolder(folder, name.c_str()));
      if (inner.get() >= 0) RemoveTree(inner.get());
      unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(folder, name.c_str(), 0);
    }
  }
}

}  // namespace

std::unique_ptr<ReceivingDir> ReceivingDir::Make(int here, long pid) {
  // The name is ours only once we made it: one already there, whoever's it is, stays untouched.
  std::string name = kPrefix + std::to_string(pid);
  for (int tries = 0; mkdirat(here, name.c_str(), 0700) != 0; ++tries) {
    if (errno != EEXIST || tries == 100) return nullptr;
    name = FreshName();
  }
  const int own = OpenOwnFolder(here, name.c_str());
  if (own < 0) return nullptr;  // another put in its place at once: it is left to its maker
  const bool made = mkdirat(own, "in", 0700) == 0 && mkdirat(own, "keep", 0700) == 0;
  const int in = made ? OpenOwnFolder(own, "in") : -1;
  const int keep = made ? OpenOwnFolder(own, "keep") : -1;
  std::unique_ptr<ReceivingDir> dir(new ReceivingDir(here, name, own, in, keep));
  if (in < 0 || keep < 0) return nullptr;  // the destructor removes what was made
  return dir;
}

ReceivingDir::ReceivingDir(int here, std::string name, int own, int in, int keep)
    : here_(here), name_(std::move(name)), own_(own), in_(std::make_shared<const Fd>(in)), keep_(keep) {
  struct stat info {};
  if (fstat(own_.get(), &info) == 0) {
    dev_ = info.st_dev;
    ino_ = info.st_ino;
  }
}

ReceivingDir::~ReceivingDir() {
  if (leave_) return;
  RemoveContents();
  if (Problem().empty()) unlinkat(here_, name_.c_str(), AT_REMOVEDIR);
}

void ReceivingDir::RemoveContents() {
  if (keep_.get() >= 0) RemoveTree(keep_.get());
  if (in_->get() >= 0) RemoveTree(in_->get());
  unlinkat(own_.get(), "in", AT_REMOVEDIR);
  unlinkat(own_.get(), "keep", AT_REMOVEDIR);
}

std::string ReceivingDir::Problem() const {
  struct stat info {};
  if (fstatat(here_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return name_ + " was moved away while the files came in";
  if (!platform::SameFile(info, dev_, ino_)) return name_ + " was replaced by another while the files came in";
  return "";
}

void ReceivingDir::LinkFile(const std::shared_ptr<const Fd>& folder, const std::string& name, const std::string& path) {
  struct stat info {};
  if (fstatat(folder->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
  // in/ is one file system: its inode tells an arrival.
  if (const auto known = byInode_.find(info.st_ino); known != byInode_.end()) {
    // Moved within in/: the same file under its new name.
    Arrival& arrival = arrivals_[known->second];
    arrival.path = path;
    arrival.folder = folder;
    arrival.name = name;
    paths_.insert(path);
    return;
  }
  std::string keepName = std::to_string(++nextKeep_);
  // Without hard links (a file system that has none) the file is taken from in/ at the end.
  if (linkat(folder->get(), name.c_str(), keep_.get(), keepName.c_str(), 0) != 0) keepName.clear();
  byInode_.emplace(info.st_ino, arrivals_.size());
  arrivals_.push_back({path, keepName, folder, name, info.st_dev, info.st_ino});
  paths_.insert(path);
}

void ReceivingDir::SweepFolder(const std::shared_ptr<const Fd>& folder, const std::string& prefix) {
  for (const std::string& name : EntriesOf(folder->get())) {
    struct stat info {};
    if (fstatat(folder->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      LinkFile(folder, name, prefix + name);
    } else if (S_ISDIR(info.st_mode)) {
      auto inner = std::make_shared<const Fd>(OpenFolder(folder->get(), name.c_str()));
      if (inner->get() < 0) continue;
      SweepFolder(inner, prefix + name + "/");
    }
  }
}

bool ReceivingDir::LinkPath(const std::string& path) {
  if (in_->get() < 0 || path.empty() || path.front() == '/') return false;
  std::shared_ptr<const Fd> folder = in_;
  std::size_t from = 0;
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', from)) {
    const std::string part = path.substr(from, slash - from);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      folder = std::make_shared<const Fd>(OpenFolder(folder->get(), part.c_str()));
      if (folder->get() < 0) return false;
    }
    from = slash + 1;
  }
  const std::string name = path.substr(from);
  struct stat info {};
  if (name.empty() || fstatat(folder->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  LinkFile(folder, name, path);
  return true;
}

void ReceivingDir::Sweep() {
  if (in_->get() >= 0) SweepFolder(in_, "");
}

bool ReceivingDir::Rename(const std::string& from, const std::string& to) {
  LinkFile(in_, from, from);
  if (renameat(in_->get(), from.c_str(), in_->get(), to.c_str()) != 0) return false;
  LinkFile(in_, to, to);
  return true;
}

ReceivingDir::Place ReceivingDir::Where(const Arrival& arrival) const {
  if (arrival.keepName.empty()) return {arrival.folder->get(), arrival.name};
  return {keep_.get(), arrival.keepName};
}

std::vector<Arrival> ReceivingDir::Arrivals() const {
  std::vector<Arrival> all = arrivals_;
  // std::string compares as unsigned bytes, as a glob sorts in the C locale.
  std::stable_sort(all.begin(), all.end(), [](const Arrival& a, const Arrival& b) { return a.path < b.path; });
  return all;
}

}  // namespace line
