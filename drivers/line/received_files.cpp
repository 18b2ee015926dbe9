#include "drivers/line/received_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>  // renameat2 and RENAME_NOREPLACE, where the C library has them
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "drivers/line/directory_fd.h"
#include "drivers/line/part_resume.h"
#include "drivers/line/shown_text.h"

namespace line {
namespace {

constexpr char kPrefix[] = ".vkar-receiving.";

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

// The deepest folder of in/ that is looked into: deeper than any name lrzsz takes, and within
// what a process may hold open on the way down.
constexpr int kDeepest = 64;

struct Arrival {
  std::shared_ptr<const Fd> dir;  // the folder it is in: keep/, in/ or one under them
  std::string name;               // its name in that folder
  std::string path;               // its name as sent, folders first ("sub/b.txt")
  long long size;
};

bool ByPath(const Arrival& a, const Arrival& b) { return a.path < b.path; }

// Opens the folder name of dir without following a symbolic link; -1 when it is none.
int OpenFolder(int dir, const char* name) {
  return openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Adds the regular files of dir and of the folders under it, each with its path after prefix.
// Symbolic links are not followed.
void AddRegularFiles(const std::shared_ptr<const Fd>& dir, const std::string& prefix, int depth,
                     std::vector<Arrival>& files) {
  const int own = openat(dir->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return;
  Listing listing(fdopendir(own));
  if (!listing) {
    close(own);
    return;
  }
  while (const dirent* entry = readdir(listing.get())) {
    if (IsDots(entry->d_name)) continue;
    struct stat status {};
    if (fstatat(dir->get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(status.st_mode)) {
      files.push_back({dir, entry->d_name, prefix + entry->d_name, static_cast<long long>(status.st_size)});
    } else if (S_ISDIR(status.st_mode) && depth < kDeepest) {
      auto folder = std::make_shared<const Fd>(OpenFolder(dir->get(), entry->d_name));
      if (folder->get() >= 0) AddRegularFiles(folder, prefix + entry->d_name + "/", depth + 1, files);
    }
  }
}

// The regular files of dir and of the folders under it (dot files too), each with its size, in
// bytewise order of their paths.
std::vector<Arrival> RegularFiles(int dir) {
  std::vector<Arrival> files;
  if (dir < 0) return files;
  const auto top = std::make_shared<const Fd>(dup(dir));
  if (top->get() < 0) return files;
  AddRegularFiles(top, "", 0, files);
  // std::string compares as unsigned bytes, as a glob sorts in the C locale.
  std::sort(files.begin(), files.end(), ByPath);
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
    if (linkat(file.dir->get(), file.name.c_str(), destination, name.c_str(), 0) == 0) return name;
    if (!IsFree(destination, name)) continue;  // taken meanwhile: the next free one
    switch (MoveWithoutReplacing(file.dir->get(), file.name, destination, name)) {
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

// The file rz went on with from a part under this path; nullptr for none.
const ResumedPart* ResumedAs(const PartsSeen& parts, const std::string& path) {
  for (const ResumedPart& part : parts.resumed)
    if (part.path == path) return &part;
  return nullptr;
}

// The last offer of a file under this path; nullptr for none.
const ZfileOffer* OfferOf(const PartsSeen& parts, const std::string& path) {
  const ZfileOffer* offer = nullptr;
  for (const ZfileOffer& one : parts.offers)
    if (one.name == path) offer = &one;
  return offer;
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

namespace {

// Links each regular file of in that keep does not have yet into keep, and goes down into the
// folders of in, making each in keep as it is met (rz makes them for a name that has them).
void LinkFolder(int in, int keep, int depth) {
  const int own = openat(in, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return;
  const Listing listing(fdopendir(own));
  if (!listing) {
    close(own);
    return;
  }
  while (const dirent* entry = readdir(listing.get())) {
    if (IsDots(entry->d_name)) continue;
    if (IsRegular(in, *entry)) {
      // One keep/ has already stays as it is: the link fails, and nothing more is to be done.
      [[maybe_unused]] const int linked = linkat(in, entry->d_name, keep, entry->d_name, 0);
      continue;
    }
    if (depth >= kDeepest || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) continue;
    const Fd from(OpenFolder(in, entry->d_name));
    if (from.get() < 0) continue;
    // Owner's only, as the rest of the private directory, whatever the umask took away.
    if (mkdirat(keep, entry->d_name, 0700) == 0) {
      [[maybe_unused]] const int owners = fchmodat(keep, entry->d_name, 0700, 0);
    }
    const Fd to(OpenFolder(keep, entry->d_name));
    if (to.get() >= 0) LinkFolder(from.get(), to.get(), depth + 1);
  }
}

}  // namespace

std::string VisibleName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.starts_with('.')) name[0] = '_';
  return name;
}

void LinkArrivals(const std::string& dir) {
  const Fd in(open((dir + "/in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const Fd keep(open((dir + "/keep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (in.get() < 0 || keep.get() < 0) return;
  LinkFolder(in.get(), keep.get(), 0);
}

std::string RefusedNameReason(const std::string& name) {
  if (name.starts_with('/')) return "its name is absolute";
  return "its name leads out of the current directory";
}

Keeping KeepReceived(const std::string& dir, const std::string& destination,
                     const std::vector<AnnouncedSize>& announced, bool endedWell, const std::string& me,
                     const std::function<void(const std::string&)>& say, const PartsSeen& parts) {
  Keeping keeping;
  const Fd keep(open((dir + "/keep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const Fd in(open((dir + "/in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const Fd into(open(destination.empty() ? "." : destination.c_str(), kBaseOpen));
  std::vector<Arrival> files = RegularFiles(keep.get());
  const std::vector<Arrival> kept = files;
  for (Arrival& file : RegularFiles(in.get())) {
    if (!std::binary_search(kept.begin(), kept.end(), file, ByPath)) files.push_back(std::move(file));
  }
  // Data, never a program, whatever mode the sender gave it.
  const mode_t mode = 0666 & ~CurrentUmask();

  for (const Arrival& file : files) {
    const long long size = AnnouncedSizeOf(announced, file.path);
    const bool whole = size >= 0 ? file.size >= size : endedWell;
    if (!whole && file.size == 0) continue;  // nothing arrived: nothing to keep
    const ResumedPart* resumed = ResumedAs(parts, file.path);
    if (resumed != nullptr && !whole) {
      if (file.size <= resumed->partBytes) {
        // Nothing came beyond what the part has: the part is kept as it was, and the copy goes.
        if (say)
          say(me + ": " + ShownText(file.path) + ": nothing arrived beyond the " + std::to_string(resumed->partBytes) +
              " bytes of " + ShownText(resumed->partName) + ", which stays as it was");
        continue;
      }
      // The part's bytes and more: this one is the part now.
      RemovePart(into.get(), *resumed);
    }
    const std::string visible = VisibleName(file.path);
    const std::string wanted = whole ? visible : visible + ".part";
    // Set before the file is put in place, so that it is never there with the sender's mode. A
    // file system without modes keeps its own.
    [[maybe_unused]] const int changed = fchmodat(file.dir->get(), file.name.c_str(), mode, 0);
    const std::string name = Put(file, into.get(), wanted);
    if (name.empty()) {
      keeping.failed = wanted;
      return keeping;
    }
    const long long from = resumed != nullptr ? resumed->from : 0;
    keeping.files.push_back({name, file.size, whole, wanted, from, file.path});
    if (resumed != nullptr && whole) RemovePart(into.get(), *resumed);
    if (!whole) {
      const ZfileOffer* offer = OfferOf(parts, file.path);
      if (offer != nullptr) WritePartRecord(into.get(), name, *offer);
    }
    const std::string shownPath = ShownText(file.path);
    const std::string shownName = ShownText(name);
    if (whole) {
      ++keeping.whole;
      keeping.wholeBytes += file.size;
      // A file that lost its folders or its leading dot says so; one that only got the next
      // free name does not.
      if (say && visible != file.path) say(me + ": " + shownPath + " is kept as " + shownName);
      continue;
    }
    ++keeping.parts;
    keeping.partBytes = file.size;
    if (!say) continue;
    if (size >= 0) {
      say(me + ": " + shownPath + ": only " + std::to_string(file.size) + " of " + std::to_string(size) +
          " bytes arrived" + (from > 0 ? " (it went on from byte " + std::to_string(from) + ")" : "") +
          "; the partial file is kept as " + shownName);
    } else {
      say(me + ": " + shownPath + ": the transfer did not end; the " + std::to_string(file.size) +
          " bytes that arrived are kept as " + shownName);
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
