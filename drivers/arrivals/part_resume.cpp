#include "drivers/arrivals/part_resume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "drivers/arrivals/directory_fd.h"
#include "drivers/zmodem/zmodem_crc.h"
#include "platform/common/ascii.h"
#include "platform/common/same_file.h"

namespace line {
namespace {

constexpr char kRecordTitle[] = "V-KAR partial Zmodem download";
constexpr char kRecordEnd[] = ".info";
constexpr char kPartEnd[] = ".part";
// The records' folder in the destination: a dot name, which no received file is ever given.
constexpr char kRecordsFolder[] = ".vkar-parts";
// A record is a few short lines; a longer file beside a part is none.
constexpr std::size_t kRecordMost = 4096;

// A regular file of dir, opened to be read without following a symbolic link or waiting on a
// fifo; -1 for anything else.
int OpenRegular(int dir, const std::string& name, struct stat& info) {
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::optional<std::string> FromHex(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); at += 2) {
    int value = 0;
    for (std::size_t i = at; i < at + 2; ++i) {
      const char c = text[i];
      const int digit = platform::SmallHexDigitValue(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes += static_cast<char>(value);
  }
  return bytes;
}

// A count in base (10 or 16) that is the whole of text, as RecordText writes it (a decimal one
// without leading zeros); -1 when it is not one.
long long WholeNumber(std::string_view text, int base) {
  if (text.empty() || text.size() > 15 || (base == 10 && text.size() > 1 && text[0] == '0')) return -1;
  long long value = 0;
  for (const char c : text) {
    const int digit = base == 16 ? platform::SmallHexDigitValue(c) : platform::IsAsciiDigit(c) ? c - '0' : -1;
    if (digit < 0) return -1;
    value = value * base + digit;
  }
  return value;
}

// The records' folder of destination, opened; made (mode 0700) when asked to and not there. -1
// when it is not there, or is not this user's own and closed to everyone else: a record is
// trusted only where nobody else can have put it.
int OpenRecords(int destination, bool make) {
  int fd = openat(destination, kRecordsFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && make && mkdirat(destination, kRecordsFolder, 0700) == 0)
    fd = openat(destination, kRecordsFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::optional<PartRecord> ReadRecord(int records, const std::string& partName) {
  struct stat info {};
  const Fd fd(OpenRegular(records, RecordName(partName), info));
  if (fd.get() < 0 || info.st_size > static_cast<off_t>(kRecordMost)) return std::nullopt;
  std::string text(kRecordMost, '\0');
  const ssize_t got = pread(fd.get(), text.data(), text.size(), 0);
  if (got <= 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(got));
  return ParseRecord(text);
}

// The record of the part partName of destination, when the part is there as it was recorded:
// the same file, as long as it was then.
std::optional<PartRecord> RecordOf(int destination, int records, const std::string& partName) {
  struct stat info {};
  const Fd part(OpenRegular(destination, partName, info));
  if (part.get() < 0) return std::nullopt;
  std::optional<PartRecord> record = ReadRecord(records, partName);
  if (!record || record->partBytes != info.st_size || record->inode != static_cast<unsigned long long>(info.st_ino))
    return std::nullopt;
  return record;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A name rz keeps in its own directory, no folder in it: the only names gone on with.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

std::string RecordName(const std::string& partName) { return partName + kRecordEnd; }

std::string RecordText(const PartRecord& record) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", record.crc);
  return std::string(kRecordTitle) + "\nname " + Hex(record.name) + "\nsize " + std::to_string(record.size) +
         "\nmtime " + std::to_string(record.mtime) + "\npart " + std::to_string(record.partBytes) + "\ncrc32 " + crc +
         "\ninode " + std::to_string(record.inode) + "\n";
}

std::optional<PartRecord> ParseRecord(std::string_view text) {
  // Its lines, each "KEY VALUE", in the order RecordText writes them.
  static constexpr const char* kKeys[] = {"name", "size", "mtime", "part", "crc32", "inode"};
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.size() != 7 || lines[0] != kRecordTitle) return std::nullopt;
  std::string_view values[6];
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string key = std::string(kKeys[i]) + " ";
    if (!lines[i + 1].starts_with(key)) return std::nullopt;
    values[i] = lines[i + 1].substr(key.size());
  }
  const std::optional<std::string> name = FromHex(values[0]);
  PartRecord record;
  record.size = WholeNumber(values[1], 10);
  record.mtime = WholeNumber(values[2], 10);
  record.partBytes = WholeNumber(values[3], 10);
  const long long crc = values[4].size() == 8 ? WholeNumber(values[4], 16) : -1;
  const long long inode = WholeNumber(values[5], 10);
  if (!name || record.size < 0 || record.mtime < 0 || record.partBytes < 0 || crc < 0 || inode < 0) return std::nullopt;
  record.inode = static_cast<unsigned long long>(inode);
  record.name = *name;
  record.crc = static_cast<std::uint32_t>(crc);
  return record;
}

std::optional<std::uint32_t> FileCrc32(int fd) {
  std::uint32_t crc = 0;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd, buffer.data(), buffer.size(), at);
    if (got < 0) return std::nullopt;
    if (got == 0) return crc;
    crc = Crc32(buffer.data(), static_cast<std::size_t>(got), crc);
    at += got;
  }
}

bool WritePartRecord(int destination, const std::string& partName, const ZfileOffer& offer) {
  if (offer.size <= 0 || offer.mtime <= 0 || !IsPlainName(offer.name)) return false;
  struct stat info {};
  const Fd part(OpenRegular(destination, partName, info));
  if (part.get() < 0) return false;
  const std::optional<std::uint32_t> crc = FileCrc32(part.get());
  if (!crc) return false;
  const std::string text = RecordText({offer.name, offer.size, offer.mtime, static_cast<long long>(info.st_size), *crc,
                                       static_cast<unsigned long long>(info.st_ino)});
  const Fd records(OpenRecords(destination, true));
  if (records.get() < 0) return false;
  // Written whole under a name of its own, then given the record's name: a record is never seen
  // half written.
  const std::string record = RecordName(partName);
  const std::string writing = record + ".new";
  const Fd out(openat(records.get(), writing.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return false;
  const bool wrote = write(out.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (!wrote || renameat(records.get(), writing.c_str(), records.get(), record.c_str()) != 0) {
    unlinkat(records.get(), writing.c_str(), 0);
    return false;
  }
  return true;
}

bool HasRecordedParts(int destination) {
  const Fd records(OpenRecords(destination, false));
  if (records.get() < 0) return false;
  const int own = openat(records.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(own >= 0 ? fdopendir(own) : nullptr, closedir);
  if (!listing) {
    if (own >= 0) close(own);
    return false;
  }
  const std::string end = std::string(kPartEnd) + kRecordEnd;
  bool any = false;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name.size() <= end.size() || !name.ends_with(end)) continue;
    const std::string partName = name.substr(0, name.size() - std::strlen(kRecordEnd));
    if (RecordOf(destination, records.get(), partName)) {
      any = true;
    } else {
      // Its part is gone or is another file now: the record describes nothing any more.
      unlinkat(records.get(), name.c_str(), 0);
    }
  }
  return any;
}

void ForgetRecord(int destination, const std::string& name) {
  const Fd records(OpenRecords(destination, false));
  if (records.get() < 0) return;
  unlinkat(records.get(), RecordName(name).c_str(), 0);
  // The folder goes with its last record; one that still holds any stays.
  unlinkat(destination, kRecordsFolder, AT_REMOVEDIR);
}

void RemovePart(int destination, const ResumedPart& part) {
  struct stat info {};
  if (fstatat(destination, part.partName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!platform::SameFile(info, part.dev, part.ino)) return;
  if (unlinkat(destination, part.partName.c_str(), 0) == 0) ForgetRecord(destination, part.partName);
}

PartResumer::PartResumer(int destination, ReceivingDir* dir, bool goOn)
    : destination_(destination), dir_(dir), goOn_(goOn) {}

std::optional<std::uint32_t> PartResumer::Offered(const ZfileOffer& offer) {
  const ZfileOffer* earlier = nullptr;
  for (const ZfileOffer& one : offers_)
    if (one.name == offer.name) earlier = &one;
  const bool again = earlier != nullptr && earlier->size == offer.size && earlier->mtime == offer.mtime;
  const long long earlierSize = earlier != nullptr ? earlier->size : -1;
  offers_.push_back(offer);
  ForgetUnreceived();
  toLink_ = offer.name;
  asked_.reset();
  if (!goOn_ || dir_ == nullptr || !IsPlainName(offer.name)) return std::nullopt;
  const int in = dir_->In();
  struct stat there {};
  if (fstatat(in, offer.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    // The same offer again, the receiver having missed it: what is there is this very file's,
    // unless it is whole (rz gave it the offered time as it closed it), then an earlier file's
    // that happens to have the same name, size and time.
    const bool whole = there.st_size == offer.size && there.st_mtim.tv_sec == offer.mtime;
    if (again && !whole) return std::nullopt;
    if (S_ISREG(there.st_mode)) {
      const auto copy = std::find_if(copies_.begin(), copies_.end(), [&](const Copy& one) { return one.name == offer.name; });
      const bool untouched = copy != copies_.end() && platform::SameFile(there, copy->dev, copy->ino) &&
                             copy->size == there.st_size && SameTime(copy->mtime, there.st_mtim);
      if (untouched) {
        // A copy rz never went on with: it is ours, and goes.
        unlinkat(in, offer.name.c_str(), 0);
        copies_.erase(copy);
        std::erase_if(resumed_, [&](const ResumedPart& one) { return one.path == offer.name; });
      } else {
        OutOfTheWay(offer.name);
        if (!movedAside_.empty()) movedAside_.back().size = earlierSize;
      }
    }
  }
  if (fstatat(in, offer.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return std::nullopt;  // rz gets what is there
  // A part goes on to one file of a receive at most: a second file of the same name, size and
  // time in the same session is another file all the same.
  const std::string partName = VisibleName(offer.name) + kPartEnd;
  if (std::find(used_.begin(), used_.end(), partName) != used_.end()) return std::nullopt;
  const std::optional<PartRecord> record = Belonging(offer, partName);
  // The question holds the length in four bytes.
  if (!record || record->partBytes > 0xffffffffLL) return std::nullopt;
  asked_ = Asked{offer, partName, record->crc};
  return static_cast<std::uint32_t>(record->partBytes);
}

void PartResumer::Answered(std::optional<std::uint32_t> crc) {
  if (!asked_) return;
  const Asked asked = *asked_;
  asked_.reset();
  if (!crc) return;  // in doubt: from its start
  if (*crc != asked.crc) {
    differed_.push_back(asked.partName);
    return;
  }
  if (PutCopy(asked.offer)) used_.push_back(asked.partName);
}

void PartResumer::ProgramSpoke() {
  if (toLink_ && dir_ != nullptr && dir_->LinkPath(*toLink_)) toLink_.reset();
}

void PartResumer::ForgetUnreceived() {
  // The offer leaving the recent ones is kept only when rz made a file of it: a far end offering
  // name after name without data costs a fixed amount, whatever it sends.
  if (offers_.size() <= kRecentOffers) return;
  const auto leaving = offers_.end() - 1 - static_cast<std::ptrdiff_t>(kRecentOffers);
  if (dir_ != nullptr && dir_->HasArrived(leaving->name)) return;
  offers_.erase(leaving);
}

std::optional<PartRecord> PartResumer::Belonging(const ZfileOffer& offer, const std::string& partName) const {
  if (offer.size <= 0 || offer.mtime <= 0) return std::nullopt;
  const Fd records(OpenRecords(destination_, false));
  if (records.get() < 0) return std::nullopt;
  std::optional<PartRecord> record = RecordOf(destination_, records.get(), partName);
  // The part belongs to this file: the one offered when it was kept, and shorter than it.
  if (!record || record->name != offer.name || record->size != offer.size || record->mtime != offer.mtime ||
      record->partBytes <= 0 || record->partBytes >= offer.size)
    return std::nullopt;
  return record;
}

void PartResumer::OutOfTheWay(const std::string& name) {
  const int in = dir_->In();
  std::string aside;
  for (long n = 0;; ++n) {
    aside = name + "." + std::to_string(n);
    struct stat taken {};
    if (fstatat(in, aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0) break;
  }
  if (!dir_->Rename(name, aside)) return;
  movedAside_.push_back({aside, -1});
  for (ResumedPart& part : resumed_)
    if (part.path == name) part.path = aside;
  std::erase_if(copies_, [&](const Copy& one) { return one.name == name; });
}

bool PartResumer::PutCopy(const ZfileOffer& offer) {
  const int in = dir_->In();
  const std::string partName = VisibleName(offer.name) + kPartEnd;
  struct stat before {};
  const Fd part(OpenRegular(destination_, partName, before));
  if (part.get() < 0) return false;
  // Read again as the part is opened: it may have changed since the question.
  const std::optional<PartRecord> record = Belonging(offer, partName);
  if (!record || record->partBytes != before.st_size) return false;

  const Fd copy(openat(in, offer.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (copy.get() < 0) return false;
  std::uint32_t crc = 0;
  std::vector<std::uint8_t> buffer(1 << 16);
  bool copied = true;
  for (off_t at = 0; copied;) {
    const ssize_t got = pread(part.get(), buffer.data(), buffer.size(), at);
    if (got <= 0) {
      copied = got == 0 && at == before.st_size;
      break;
    }
    crc = Crc32(buffer.data(), static_cast<std::size_t>(got), crc);
    copied = write(copy.get(), buffer.data(), static_cast<std::size_t>(got)) == got;
    at += got;
  }
  // The bytes are the part's as it was recorded, and it did not change while they were read.
  struct stat after {};
  struct stat made {};
  if (!copied || crc != record->crc || fstat(part.get(), &after) != 0 || after.st_size != before.st_size ||
      !SameTime(after.st_mtim, before.st_mtim) || fstat(copy.get(), &made) != 0) {
    unlinkat(in, offer.name.c_str(), 0);
    return false;
  }
  copies_.push_back({offer.name, made.st_dev, made.st_ino, made.st_size, made.st_mtim});
  const auto occurrence = std::count_if(offers_.begin(), offers_.end() - 1,
                                        [&](const ZfileOffer& one) { return one.name == offer.name; });
  resumed_.push_back({offer.name, offer.name, static_cast<int>(occurrence), partName,
                      static_cast<long long>(before.st_size), before.st_dev, before.st_ino, 0});
  return true;
}

}  // namespace line
