#pragma once
// Going on with a Zmodem download that was cut short, from the partial file kept of it, and
// only when that part belongs to the file now offered.
//
// A part kept (NAME.part) gets a record, .vkar-parts/NAME.part.info: a few lines of text saying
// what the sender offered when it was cut short (the name as sent, its size and modification
// time, which Zmodem's file header carries) and what the part was then (its length, the CRC-32
// of its bytes, its inode). The records live in a folder of their own whose dot name no received
// file is ever given, mode 0700: a record is trusted only there, in a folder of this user's that
// nobody else can write, and only for the very file it was made for. A file received under a
// record's name is a file like any other. Removing the part starts over: its record then
// describes nothing, and goes at the next receive.
//
// rz goes on from a file it finds in its directory under the offered name (--resume), whatever
// that file is: a different file, or one longer than the offered, would make a file of two. So
// nothing is there under that name until the sender has offered the file: the relay hands every
// ZFILE to Offered() before the last byte of its subpacket reaches rz. When the part and its
// record match the offer (name, size, time, the part shorter than the file), the relay asks the
// far end for the CRC-32 of its file's first bytes, as many as the part has (ZCRC), and only
// when the answer is the part's CRC is a copy of the part put in rz's directory, before rz has
// the offer. No answer, or another: the file comes from its start. The part itself stays as it
// is until the file it went on to is whole (or longer): whatever goes wrong on the way, the old
// part is untouched.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/arrivals/received_files.h"
#include "drivers/arrivals/receiving_dir.h"
#include "drivers/zmodem/offer_watcher.h"
#include "drivers/zmodem/zmodem_file.h"

namespace line {

struct PartRecord {
  std::string name;         // the name as sent
  long long size = 0;       // the size the sender announced
  long long mtime = 0;      // the modification time it announced
  long long partBytes = 0;  // the part's length when it was kept
  std::uint32_t crc = 0;    // the CRC-32 of those bytes
  unsigned long long inode = 0;  // the part's own
};

// The record's file name in the records' folder, for the part partName.
std::string RecordName(const std::string& partName);
std::string RecordText(const PartRecord& record);
// A record as RecordText wrote it; none for anything else.
std::optional<PartRecord> ParseRecord(std::string_view text);

// The CRC-32 of the regular file fd from its start, and its length; none when it cannot be read.
std::optional<std::uint32_t> FileCrc32(int fd);

// Writes the record of the part partName in destination (a directory descriptor), the file
// having been offered as offer; the part is read for its CRC. False when there is nothing to
// record (an offer without size or time, a name with a folder) or it cannot be written.
bool WritePartRecord(int destination, const std::string& partName, const ZfileOffer& offer);

// Whether destination (a directory descriptor) holds a part with its record: a receive then
// asks rz to go on from files. A record whose part is gone, or is another file now, is removed.
bool HasRecordedParts(int destination);

// A file other than the part it was made for has just been put in place under name: its record,
// if one is left, goes.
void ForgetRecord(int destination, const std::string& name);

// Removes the part (and its record) from destination, when it is still the one copied.
void RemovePart(int destination, const ResumedPart& part);

// What the relay hands the offers to, during one receive.
class PartResumer : public OfferWatcher {
 public:
  // destination: where the parts are (a directory descriptor); dir: the private directory (rz
  // runs in its in/); goOn: rz goes on from the files it finds (--resume), else the offers are
  // only kept.
  PartResumer(int destination, ReceivingDir* dir, bool goOn);

  // The sender offers a file, and rz has not read all of the offer yet. Moves an earlier file of
  // this receive under the same name out of rz's way (rz would go on from it), as NAME.0, NAME.1,
  // ...; when a part belongs to the offer by its record, returns its length: the far end is asked
  // for the CRC-32 of as many of its file's first bytes.
  std::optional<std::uint32_t> Offered(const ZfileOffer& offer) override;
  // The far end's answer: when it is the part's CRC, a copy of the part is put in rz's directory
  // under the offered name. None, or another: the file comes from its start.
  void Answered(std::optional<std::uint32_t> crc) override;
  // rz answers an offer only once it has opened the file: the file is linked into keep/ before
  // the answer goes on, and so before the far end can send anything that has rz remove it.
  void ProgramSpoke() override;
  // The parts the far end's file differed from by its CRC, left as they were.
  const std::vector<std::string>& Differed() const { return differed_; }

  // The files offered: the last kRecentOffers, and before them those rz made a file of, in
  // order.
  const std::vector<ZfileOffer>& Offers() const { return offers_; }
  static constexpr std::size_t kRecentOffers = 16;
  const std::vector<ResumedPart>& Resumed() const { return resumed_; }
  // The files moved out of rz's way, under their new names, with the sizes announced for them.
  const std::vector<AnnouncedSize>& MovedAside() const { return movedAside_; }

 private:
  struct Copy {
    std::string name;
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
  };
  void OutOfTheWay(const std::string& name);
  void ForgetUnreceived();
  std::optional<PartRecord> Belonging(const ZfileOffer& offer, const std::string& partName) const;
  bool PutCopy(const ZfileOffer& offer);

  int destination_;
  ReceivingDir* dir_;
  bool goOn_;
  std::vector<ZfileOffer> offers_;
  std::vector<ResumedPart> resumed_;
  std::vector<Copy> copies_;  // the copies put in rz's directory, as they were put
  std::vector<AnnouncedSize> movedAside_;
  std::vector<std::string> used_;  // the parts copied for rz in this receive
  // The offer waiting for the far end's CRC, its part and the part's record.
  struct Asked {
    ZfileOffer offer;
    std::string partName;
    std::uint32_t crc;
  };
  std::optional<Asked> asked_;
  std::optional<std::string> toLink_;  // the file last offered, until it is linked
  std::vector<std::string> differed_;
};

}  // namespace line
