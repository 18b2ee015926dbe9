#include "drivers/arrivals/received_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>  // renameat2 and RENAME_NOREPLACE, where the C library has them
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "drivers/arrivals/directory_fd.h"
#include "drivers/arrivals/part_resume.h"
#include "drivers/shown/shown_text.h"
#include "platform/common/ascii.h"

namespace line {
namespace {

// The umask as it is, read by setting one and putting the old one straight back.
mode_t CurrentUmask() {
  const mode_t mask = umask(077);
  umask(mask);
  return mask;
}

// The files V-KAR reads or writes by bare name in the directory it runs in.
constexpr const char* kOwnFiles[] = {"vkar.cnf", "send.bat", "rec.bat"};

// Why a file is kept under another name, when it is not plain: its name is one of V-KAR's own.
std::string WhyRenamed(const std::string& visible) {
  return IsOwnFileName(visible) ? " (V-KAR's own files have that name)" : "";
}

// An arrival's size as it is now; -1 when it cannot be read.
long long SizeOf(const ReceivingDir& dir, const Arrival& file) {
  struct stat status {};
  const ReceivingDir::Place at = dir.Where(file);
  if (fstatat(at.folder, at.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<long long>(status.st_size);
}

// A name is taken by anything there, a dangling symbolic link included.
bool IsFree(int dir, const std::string& name) {
  struct stat status {};
  return fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0;
}

// wanted when free (a name of V-KAR's own files never is), else the first free one of
// wanted.1, wanted.2, ... Past the first few, a run of taken names is crossed in steps that
// double and then halve, a look a step, so that a directory beside thousands of them is not
// tried one by one: a gap further on among them may be passed over.
std::string FreeName(int dir, const std::string& wanted) {
  if (!IsOwnFileName(wanted) && IsFree(dir, wanted)) return wanted;
  const auto numbered = [&](long n) { return wanted + "." + std::to_string(n); };
  constexpr long kOneByOne = 16;
  for (long n = 1; n <= kOneByOne; ++n)
    if (IsFree(dir, numbered(n))) return numbered(n);
  long taken = kOneByOne;  // taken: every name up to it, as far as the looks went
  long free = 2 * kOneByOne;
  while (!IsFree(dir, numbered(free))) {
    taken = free;
    free *= 2;
  }
  while (free - taken > 1) {
    const long middle = taken + (free - taken) / 2;
    (IsFree(dir, numbered(middle)) ? free : taken) = middle;
  }
  return numbered(free);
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
// (which cannot replace one), or, on a file system without them, a move; its mode set first, so
// that it is never there with the sender's (a file system without modes keeps its own). Returns
// the name it got, or empty when it could not be put in place.
std::string Put(const ReceivingDir& dir, const Arrival& file, mode_t mode, int destination, const std::string& wanted) {
  const ReceivingDir::Place at = dir.Where(file);
  const int from = at.folder;
  const std::string& fromName = at.name;
  // The program's own link, reached through its own directory: no link is followed.
  const Fd opened(openat(from, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  [[maybe_unused]] const int changed = opened.get() >= 0 ? fchmod(opened.get(), mode) : -1;
  for (;;) {
    const std::string name = FreeName(destination, wanted);
    if (linkat(from, fromName.c_str(), destination, name.c_str(), 0) == 0) return name;
    if (!IsFree(destination, name)) continue;  // taken meanwhile: the next free one
    switch (MoveWithoutReplacing(from, fromName, destination, name)) {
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

// The size announced for each name (the last one, should a name come twice).
std::unordered_map<std::string, long long> SizesByName(const std::vector<AnnouncedSize>& announced) {
  std::unordered_map<std::string, long long> sizes;
  for (const AnnouncedSize& one : announced) sizes[one.name] = one.size;
  return sizes;
}

}  // namespace

bool IsOwnFileName(const std::string& name) {
  for (const char* own : kOwnFiles) {
    const std::size_t size = std::strlen(own);
    if (name.size() != size) continue;
    bool same = true;
    for (std::size_t i = 0; i < size && same; ++i) same = platform::AsciiLower(name[i]) == own[i];
    if (same) return true;
  }
  return false;
}

std::string VisibleName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.starts_with('.')) name[0] = '_';
  return name;
}

bool NamesNoFile(const std::string& name) {
  const std::string last = name.substr(name.rfind('/') + 1);
  return last.empty() || last == "." || last == "..";
}

std::string RefusedNameReason(const std::string& name) {
  if (name.starts_with('/')) return "its name is absolute";
  return "its name leads out of the current directory";
}

Keeping KeepReceived(const ReceivingDir& dir, int into, const std::vector<AnnouncedSize>& announced, bool endedWell,
                     const std::string& me, const std::function<void(const std::string&)>& say,
                     const PartsSeen& parts) {
  Keeping keeping;
  // Data, never a program, whatever mode the sender gave it.
  const mode_t mode = 0666 & ~CurrentUmask();
  const auto tell = [&](const std::string& text) {
    if (say) say(me + ": " + text);
  };

  const std::unordered_map<std::string, long long> sizes = SizesByName(announced);
  for (const Arrival& arrival : dir.Arrivals()) {
    const std::string& path = arrival.path;
    const long long bytes = SizeOf(dir, arrival);
    const auto announcedSize = sizes.find(path);
    const long long size = announcedSize != sizes.end() ? announcedSize->second : -1;
    const bool whole = size >= 0 ? bytes >= size : endedWell;
    if (bytes < 0 || (!whole && bytes == 0)) continue;  // nothing arrived: nothing to keep
    const ResumedPart* resumed = ResumedAs(parts, path);
    if (resumed != nullptr && !whole) {
      if (bytes <= resumed->partBytes) {
        // Nothing came beyond what the part has: the part is kept as it was, and the copy goes.
        tell(ShownText(path) + ": nothing arrived beyond the " + std::to_string(resumed->partBytes) + " bytes of " +
             ShownText(resumed->partName) + ", which stays as it was");
        continue;
      }
      // The part's bytes and more: this one is the part now.
      RemovePart(into, *resumed);
    }
    const std::string visible = VisibleName(path);
    const std::string wanted = whole ? visible : visible + ".part";
    const std::string name = Put(dir, arrival, mode, into, wanted);
    if (name.empty()) {
      keeping.failed = wanted;
      return keeping;
    }
    const long long from = resumed != nullptr ? resumed->from : 0;
    keeping.files.push_back({name, bytes, whole, wanted, from, path});
    if (whole) {
      if (resumed != nullptr) RemovePart(into, *resumed);
      ForgetRecord(into, name);
      ++keeping.whole;
      keeping.wholeBytes += bytes;
      // Every file kept under another name than it was sent under says so.
      if (name != path) tell(ShownText(path) + " is kept as " + ShownText(name) + WhyRenamed(visible));
      continue;
    }
    const ZfileOffer* offer = OfferOf(parts, path);
    if (offer == nullptr || !WritePartRecord(into, name, *offer)) ForgetRecord(into, name);
    ++keeping.parts;
    keeping.partBytes = bytes;
    if (size >= 0) {
      tell(ShownText(path) + ": only " + std::to_string(bytes) + " of " + std::to_string(size) + " bytes arrived" +
           (from > 0 ? " (it went on from byte " + std::to_string(from) + ")" : "") +
           "; the partial file is kept as " + ShownText(name));
    } else {
      tell(ShownText(path) + ": the transfer did not end; the " + std::to_string(bytes) +
           " bytes that arrived are kept as " + ShownText(name));
    }
  }
  return keeping;
}

}  // namespace line
