#include "drivers/arrivals/part_resume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/arrivals/directory_fd.h"
#include "drivers/arrivals/received_files.h"
#include "drivers/arrivals/receiving_dir.h"
#include "drivers/arrivals/receiving_fixture.h"
#include "drivers/zmodem/zmodem_crc.h"
#include "platform/testing/temp_dir_fixture.h"

namespace line {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr long long kSize = 10000;
constexpr long long kTime = 1577836800;

std::uint32_t CrcOf(const std::string& bytes) {
  return Crc32(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The bytes of the file offered, of which a part has the first ones.
std::string Offered() {
  std::string bytes(kSize, '\0');
  for (long long i = 0; i < kSize; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((i * 7919) >> 3);
  return bytes;
}

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PartRecord, ReadsWhatItWrites) {
  const PartRecord record{"a\n\0b"s, 123456789012, kTime, 4096, 0x0badf00d, 0};
  const std::string text = RecordText(record);
  EXPECT_EQ(text,
            "V-KAR partial Zmodem download\nname 610a0062\nsize 123456789012\nmtime 1577836800\npart 4096\n"
            "crc32 0badf00d\ninode 0\n");
  const std::optional<PartRecord> read = ParseRecord(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, record.name);
  EXPECT_EQ(read->size, record.size);
  EXPECT_EQ(read->mtime, record.mtime);
  EXPECT_EQ(read->partBytes, record.partBytes);
  EXPECT_EQ(read->crc, record.crc);
  const std::optional<PartRecord> withInode = ParseRecord(RecordText(PartRecord{"b", 1, 2, 3, 4, 987654321}));
  ASSERT_TRUE(withInode);
  EXPECT_EQ(withInode->inode, 987654321u);
}

TEST(PartRecord, RefusesAnythingElse) {
  const std::string good = RecordText({"big.bin", kSize, kTime, 4096, 1});
  const std::vector<std::string> bad = {
      "",
      good.substr(0, good.size() - 1),                      // its last line unended
      "V-KAR partial download\n" + good.substr(good.find('\n') + 1),
      good + "more 1\n",
      [&] { std::string t = good; t.replace(t.find("name "), 5, "nome "); return t; }(),
      [&] { std::string t = good; t.replace(t.find("626967"), 6, "62696"); return t; }(),   // odd hex
      [&] { std::string t = good; t.replace(t.find("626967"), 6, "62Z967"); return t; }(),  // not hex
      [&] { std::string t = good; t.replace(t.find("size 10000"), 10, "size -1"); return t; }(),
      [&] { std::string t = good; t.replace(t.find("crc32 00000001"), 14, "crc32 1"); return t; }(),
      [&] { std::string t = good; t.replace(t.find("part 4096"), 9, "part 4096 "); return t; }(),
      [&] { std::string t = good; t.replace(t.find("part 4096"), 9, "part 04096"); return t; }(),
      good.substr(0, good.find("inode ")),                  // without the part's inode
  };
  for (const std::string& text : bad) EXPECT_FALSE(ParseRecord(text)) << text;
}

// A destination dest/ and, beside it, a private directory as a receive makes it, and a part of
// the offered file in dest/ with its record.
class PartResumerTest : public ReceivingFixture {
 protected:
  PartResumerTest() : ReceivingFixture("vkar-parts-") {}

  // The part's record where the driver keeps it, for the part as it is on disk now (its inode,
  // unless the record names one).
  void Record(PartRecord record, const std::string& partName = "big.bin.part") {
    if (record.inode == 0) record.inode = InodeOf(dest_ + "/" + partName);
    mkdir((dest_ + "/.vkar-parts").c_str(), 0700);
    WriteBytes(dest_ + "/.vkar-parts/" + partName + ".info", RecordText(record));
  }
  void Part(const std::string& bytes, const PartRecord& record, const std::string& name = "big.bin.part") {
    WriteBytes(dest_ + "/" + name, bytes);
    Record(record, name);
  }
  static unsigned long long InodeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  }
  PartResumer Resumer(bool goOn) { return PartResumer(into_.get(), receiving_.get(), goOn); }
  Keeping KeepAll(const std::vector<AnnouncedSize>& announced, bool endedWell, const PartsSeen& parts,
                  const std::function<void(const std::string&)>& say = nullptr) {
    receiving_->Sweep();
    return KeepReceived(*receiving_, into_.get(), announced, endedWell, "DSZ", say, parts);
  }

};

const ZfileOffer kOffer{"big.bin", kSize, kTime};

// The far end of `farFile` answers the resumer's question, if it asks one, as lrzsz's sz does: the
// CRC-32 of as many first bytes as asked for. Returns whether it asked.
bool OfferAndAnswer(PartResumer& resumer, const ZfileOffer& offer, const std::string& farFile) {
  const std::optional<std::uint32_t> ask = resumer.Offered(offer);
  if (!ask) return false;
  resumer.Answered(CrcOf(farFile.substr(0, *ask)));
  return true;
}

struct OfferCase {
  const char* what;
  std::size_t partBytes;
  bool sameBytes;      // the part holds the offered file's first bytes
  PartRecord record;   // written beside it; partBytes 0 and crc 0 are the part's own
  ZfileOffer offer;
  bool goOn;           // rz asked to go on from parts
  bool copied;
};

const PartRecord kRight{"big.bin", kSize, kTime, 0, 0, 0};

const OfferCase kOfferCases[] = {
    {"a part of the file offered", 4000, true, kRight, kOffer, true, true},
    {"rz not asked to go on", 4000, true, kRight, kOffer, false, false},
    {"another name as sent", 4000, true, {".big.bin", kSize, kTime, 0, 0, 0}, kOffer, true, false},
    {"another size", 4000, true, {"big.bin", kSize + 1, kTime, 0, 0, 0}, kOffer, true, false},
    {"another time", 4000, true, {"big.bin", kSize, kTime - 1, 0, 0, 0}, kOffer, true, false},
    {"an offer without a time", 4000, true, {"big.bin", kSize, 0, 0, 0, 0}, {"big.bin", kSize, 0}, true, false},
    {"as long as the file", kSize, true, kRight, kOffer, true, false},
    {"longer than the file", kSize + 10, true, kRight, kOffer, true, false},
    {"its length not the recorded one", 4000, true, {"big.bin", kSize, kTime, 3999, 0, 0}, kOffer, true, false},
    {"its bytes not the recorded ones", 4000, false, kRight, kOffer, true, false},
    {"a name with a folder", 4000, true, {"sub/big.bin", kSize, kTime, 0, 0, 0}, {"sub/big.bin", kSize, kTime}, true, false},
    {"another file than the one recorded", 4000, true, {"big.bin", kSize, kTime, 0, 0, 1}, kOffer, true, false},
};

class OfferTest : public PartResumerTest, public ::testing::WithParamInterface<OfferCase> {};

// Only a part that belongs to the offer is copied for rz, under the offered name; the part
// itself stays as it is.
TEST_P(OfferTest, CopiesOnlyAPartThatBelongs) {
  const OfferCase& c = GetParam();
  const std::string offered = Offered() + std::string(64, 'x');
  const std::string part = offered.substr(0, c.partBytes);
  PartRecord record = c.record;
  if (record.partBytes == 0) record.partBytes = static_cast<long long>(part.size());
  record.crc = CrcOf(part);
  std::string onDisk = part;
  if (!c.sameBytes) onDisk[10] = static_cast<char>(onDisk[10] ^ 1);
  Part(onDisk, record);

  PartResumer resumer = Resumer(c.goOn);
  OfferAndAnswer(resumer, c.offer, offered);
  ASSERT_EQ(resumer.Offers().size(), 1u);
  EXPECT_EQ(ReadBytes(dest_ + "/big.bin.part"), onDisk);
  if (c.copied) {
    EXPECT_EQ(ReadBytes(dir_ + "/in/big.bin"), part);
    ASSERT_EQ(resumer.Resumed().size(), 1u);
    EXPECT_EQ(resumer.Resumed()[0].path, "big.bin");
    EXPECT_EQ(resumer.Resumed()[0].partName, "big.bin.part");
    EXPECT_EQ(resumer.Resumed()[0].partBytes, static_cast<long long>(part.size()));
    // A copy: rz writing it leaves the part as it is.
    struct stat copy {}, original {};
    ASSERT_EQ(stat((dir_ + "/in/big.bin").c_str(), &copy), 0);
    ASSERT_EQ(stat((dest_ + "/big.bin.part").c_str(), &original), 0);
    EXPECT_NE(copy.st_ino, original.st_ino);
  } else {
    EXPECT_EQ(NamesIn(dir_ + "/in"), std::vector<std::string>{});
    EXPECT_TRUE(resumer.Resumed().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, OfferTest, ::testing::ValuesIn(kOfferCases),
                         [](const ::testing::TestParamInfo<OfferCase>& p) {
                           std::string name;
                           for (const char c : std::string(p.param.what)) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

// A part that is a symbolic link (to the offered file's first bytes, recorded right) is no part.
TEST_F(PartResumerTest, ASymbolicLinkIsNoPart) {
  const std::string part = Offered().substr(0, 4000);
  WriteBytes(directory_ + "/elsewhere", part);
  ASSERT_EQ(symlink((directory_ + "/elsewhere").c_str(), (dest_ + "/big.bin.part").c_str()), 0);
  Record({"big.bin", kSize, kTime, 4000, CrcOf(part), InodeOf(directory_ + "/elsewhere")});
  PartResumer resumer = Resumer(true);
  OfferAndAnswer(resumer, kOffer, Offered());
  EXPECT_EQ(NamesIn(dir_ + "/in"), std::vector<std::string>{});
}

// The far end's answer decides: its file's first bytes with another CRC (it was rewritten keeping
// its size and time), or no answer, and nothing is copied; the part stays as it was.
TEST_F(PartResumerTest, TheFarEndsCrcDecides) {
  const std::string part = Offered().substr(0, 4000);
  Part(part, {"big.bin", kSize, kTime, 4000, CrcOf(part), 0});
  struct Answer {
    const char* what;
    std::optional<std::uint32_t> crc;
    bool copied;
  };
  const Answer answers[] = {
      {"the part's CRC", CrcOf(part), true},
      {"another CRC", CrcOf(part) ^ 1, false},
      {"no answer", std::nullopt, false},
  };
  for (const Answer& answer : answers) {
    fs::remove(dir_ + "/in/big.bin");
    PartResumer resumer = Resumer(true);
    const std::optional<std::uint32_t> ask = resumer.Offered(kOffer);
    ASSERT_EQ(ask, std::optional<std::uint32_t>(4000)) << answer.what;
    EXPECT_EQ(NamesIn(dir_ + "/in"), std::vector<std::string>{}) << "nothing before the answer";
    resumer.Answered(answer.crc);
    EXPECT_EQ(fs::exists(dir_ + "/in/big.bin"), answer.copied) << answer.what;
    EXPECT_EQ(resumer.Resumed().size(), answer.copied ? 1u : 0u) << answer.what;
    EXPECT_EQ(resumer.Differed().size(), answer.crc && !answer.copied ? 1u : 0u) << answer.what;
    EXPECT_EQ(ReadBytes(dest_ + "/big.bin.part"), part);
  }
}

// A second file under the name of one this receive has brought is never gone on from: the first
// is moved out of rz's way, under NAME.0, with its announced size, and kept under that name.
TEST_F(PartResumerTest, AnEarlierFileOfTheSameNameIsMovedOutOfTheWay) {
  PartResumer resumer = Resumer(true);
  resumer.Offered({"x.bin", 5, kTime});
  WriteBytes(dir_ + "/in/x.bin", "first");  // rz received it, and gave it the offered time
  const timespec times[2] = {{kTime, 0}, {kTime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/in/x.bin").c_str(), times, 0), 0);
  receiving_->Sweep();
  resumer.Offered({"x.bin", 5, kTime});  // the same name, size and time: another file all the same
  EXPECT_EQ(NamesIn(dir_ + "/in"), std::vector<std::string>{"x.bin.0"});
  ASSERT_EQ(receiving_->Arrivals().size(), 1u);
  EXPECT_EQ(receiving_->Arrivals()[0].path, "x.bin.0");
  ASSERT_EQ(resumer.MovedAside().size(), 1u);
  EXPECT_EQ(resumer.MovedAside()[0].name, "x.bin.0");
  EXPECT_EQ(resumer.MovedAside()[0].size, 5);
}

// The same offer again before rz took it (it missed the first): the copy stays for it.
TEST_F(PartResumerTest, TheSameOfferAgainKeepsTheCopy) {
  const std::string part = Offered().substr(0, 4000);
  Part(part, {"big.bin", kSize, kTime, 4000, CrcOf(part), 0});
  PartResumer resumer = Resumer(true);
  EXPECT_TRUE(OfferAndAnswer(resumer, kOffer, Offered()));
  EXPECT_FALSE(OfferAndAnswer(resumer, kOffer, Offered()));
  EXPECT_EQ(NamesIn(dir_ + "/in"), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(ReadBytes(dir_ + "/in/big.bin"), part);
  EXPECT_EQ(resumer.Resumed().size(), 1u);
  EXPECT_TRUE(resumer.MovedAside().empty());
}

// A part counts only with its record in the records' folder of this user's that nobody else can
// write, made for that very file; a record that describes nothing goes.
// A far end offering name after name: the offers kept are the recent ones and those rz made a
// file of (still in its directory, or gone from it once seen), whatever the far end sends.
TEST_F(PartResumerTest, OffersWithoutAFileAreNotKept) {
  for (const bool goOn : {true, false}) {
    PartResumer resumer = Resumer(goOn);
    std::vector<std::string> expected;
    constexpr int kOffers = 3000;
    for (int i = 0; i < kOffers; ++i) {
      const std::string name = (goOn ? "a-" : "b-") + std::to_string(i) + std::string(200, 'x');
      resumer.Offered({name, kSize, kTime});
      if (i % 500 == 7) {
        WriteBytes(dir_ + "/in/" + name, "");
        receiving_->Sweep();
        if (i % 1000 == 7) fs::remove(dir_ + "/in/" + name);
        expected.push_back(name);
      } else if (i >= kOffers - static_cast<int>(PartResumer::kRecentOffers)) {
        expected.push_back(name);
      }
    }
    std::vector<std::string> kept;
    for (const ZfileOffer& offer : resumer.Offers()) kept.push_back(offer.name);
    EXPECT_EQ(kept, expected) << goOn;
  }
}

TEST_F(PartResumerTest, FindsRecordedPartsOnly) {
  EXPECT_FALSE(HasRecordedParts(into_.get()));
  WriteBytes(dest_ + "/a.part", "abc");
  EXPECT_FALSE(HasRecordedParts(into_.get())) << "a part without a record";
  WriteBytes(dest_ + "/a.part.info", RecordText({"a", 10, kTime, 3, CrcOf("abc"), InodeOf(dest_ + "/a.part")}));
  EXPECT_FALSE(HasRecordedParts(into_.get())) << "a record beside the part, where a far end can send one";
  Record({"b", 10, kTime, 3, CrcOf("abc"), 12345}, "b.part");
  EXPECT_FALSE(HasRecordedParts(into_.get())) << "a record without its part";
  EXPECT_FALSE(fs::exists(dest_ + "/.vkar-parts/b.part.info")) << "it describes nothing, and goes";
  WriteBytes(dest_ + "/.vkar-parts/a.part.info", "not a record\n");
  EXPECT_FALSE(HasRecordedParts(into_.get()));
  Record({"a", 10, kTime, 3, CrcOf("abc"), InodeOf(dest_ + "/a.part") + 1}, "a.part");
  EXPECT_FALSE(HasRecordedParts(into_.get())) << "a record of another file of that name";
  Record({"a", 10, kTime, 3, CrcOf("abc"), 0}, "a.part");
  ASSERT_EQ(chmod((dest_ + "/.vkar-parts").c_str(), 0777), 0);
  EXPECT_FALSE(HasRecordedParts(into_.get())) << "a records' folder others can write";
  ASSERT_EQ(chmod((dest_ + "/.vkar-parts").c_str(), 0700), 0);
  EXPECT_TRUE(HasRecordedParts(into_.get()));
  fs::rename(dest_ + "/.vkar-parts", dest_ + "/parts");
  ASSERT_EQ(symlink("parts", (dest_ + "/.vkar-parts").c_str()), 0);
  EXPECT_FALSE(HasRecordedParts(into_.get())) << "a records' folder that is a link";
}

// A far end sends a part and a record of its own under the names the driver once gave them:
// each is a file like any other, and no later receive goes on from it.
TEST_F(PartResumerTest, ARecordReceivedIsAFileLikeAnyOther) {
  const std::string part = Offered().substr(0, 4000);
  WriteBytes(dir_ + "/in/big.bin.part", part);
  WriteBytes(dir_ + "/in/big.bin.part.info", RecordText({"big.bin", kSize, kTime, 4000, CrcOf(part), 0}));
  const Keeping keeping = KeepAll({}, true, {});
  EXPECT_EQ(keeping.whole, 2);
  EXPECT_EQ(NamesIn(dest_), (std::vector<std::string>{"big.bin.part", "big.bin.part.info"}));
  EXPECT_FALSE(HasRecordedParts(into_.get()));
  PartResumer resumer = Resumer(true);
  EXPECT_EQ(resumer.Offered(kOffer), std::nullopt) << "nothing to ask for";
}

// A record left of a part the user removed describes nothing once another file has that name.
TEST_F(PartResumerTest, AFileReceivedUnderARecordedNameEndsItsRecord) {
  const std::string part = Offered().substr(0, 4000);
  Part(part, {"big.bin", kSize, kTime, 4000, CrcOf(part), 0});
  fs::remove(dest_ + "/big.bin.part");
  WriteBytes(dir_ + "/in/big.bin.part", part);
  KeepAll({}, true, {});
  EXPECT_EQ(NamesIn(dest_), std::vector<std::string>{"big.bin.part"});
}

// After the receive: what became of a file rz went on with from a part, and of the part.
struct AfterCase {
  const char* what;
  std::size_t arrived;                     // the file's bytes in the private directory
  std::vector<std::string> names;          // in the destination afterwards
  bool oldPartStays;
  long long wentOnFrom;                    // the kept file's
};

const AfterCase kAfterCases[] = {
    {"whole", static_cast<std::size_t>(kSize), {"big.bin"}, false, 3072},
    {"cut short again, longer", 7000, {".vkar-parts", "big.bin.part"}, false, 3072},
    {"cut short again, no longer", 4000, {".vkar-parts", "big.bin.part"}, true, 0},
};

class AfterTest : public PartResumerTest, public ::testing::WithParamInterface<AfterCase> {};

TEST_P(AfterTest, ThePartGivesWayOnlyToMore) {
  const AfterCase& c = GetParam();
  const std::string offered = Offered();
  const std::string part = offered.substr(0, 4000);
  PartRecord record{"big.bin", kSize, kTime, 4000, CrcOf(part), 0};
  Part(part, record);
  record.inode = InodeOf(dest_ + "/big.bin.part");
  const std::string recordText = RecordText(record);
  PartResumer resumer = Resumer(true);
  OfferAndAnswer(resumer, kOffer, offered);
  ASSERT_EQ(resumer.Resumed().size(), 1u);
  // rz went on from byte 3072 and wrote the rest as it came.
  WriteBytes(dir_ + "/in/big.bin", offered.substr(0, c.arrived));
  PartsSeen parts{resumer.Resumed(), resumer.Offers()};
  parts.resumed[0].from = 3072;
  EXPECT_EQ(parts.resumed[0].name, "big.bin");
  EXPECT_EQ(parts.resumed[0].occurrence, 0);
  std::vector<std::string> said;
  const Keeping keeping = KeepAll({{"big.bin", kSize}}, c.arrived == offered.size(), parts,
                                  [&](const std::string& line) { said.push_back(line); });
  EXPECT_EQ(keeping.failed, "");
  EXPECT_EQ(NamesIn(dest_), c.names);
  if (c.oldPartStays) {
    EXPECT_EQ(ReadBytes(dest_ + "/big.bin.part"), part);
    EXPECT_EQ(ReadBytes(dest_ + "/.vkar-parts/big.bin.part.info"), recordText);
    EXPECT_TRUE(keeping.files.empty());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "DSZ: big.bin: nothing arrived beyond the 4000 bytes of big.bin.part, which stays as it was");
    return;
  }
  ASSERT_EQ(keeping.files.size(), 1u);
  EXPECT_EQ(keeping.files[0].from, c.wentOnFrom);
  const std::string name = c.names.back();
  EXPECT_EQ(ReadBytes(dest_ + "/" + name), offered.substr(0, c.arrived));
  if (name == "big.bin.part") {
    // The longer part has its own record now.
    const std::string longer = offered.substr(0, c.arrived);
    EXPECT_EQ(ReadBytes(dest_ + "/.vkar-parts/big.bin.part.info"),
              RecordText({"big.bin", kSize, kTime, static_cast<long long>(longer.size()), CrcOf(longer),
                          InodeOf(dest_ + "/big.bin.part")}));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "DSZ: big.bin: only 7000 of 10000 bytes arrived (it went on from byte 3072); the partial file "
                       "is kept as big.bin.part");
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, AfterTest, ::testing::ValuesIn(kAfterCases),
                         [](const ::testing::TestParamInfo<AfterCase>& p) {
                           std::string name;
                           for (const char c : std::string(p.param.what)) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

// A part cut short for the first time gets its record, from the file offered; one offered without
// a time gets none, and is received from its start the next time.
TEST_F(PartResumerTest, APartCutShortGetsItsRecord) {
  WriteBytes(dir_ + "/in/big.bin", "abcdef");
  WriteBytes(dir_ + "/in/other.bin", "xyz");
  const PartsSeen parts{{}, {{"big.bin", kSize, kTime}, {"other.bin", 50, 0}}};
  KeepAll({{"big.bin", kSize}, {"other.bin", 50}}, false, parts);
  EXPECT_EQ(NamesIn(dest_), (std::vector<std::string>{".vkar-parts", "big.bin.part", "other.bin.part"}));
  EXPECT_EQ(NamesIn(dest_ + "/.vkar-parts"), std::vector<std::string>{"big.bin.part.info"});
  EXPECT_EQ(ReadBytes(dest_ + "/.vkar-parts/big.bin.part.info"),
            RecordText({"big.bin", kSize, kTime, 6, CrcOf("abcdef"), InodeOf(dest_ + "/big.bin.part")}));
}

}  // namespace
}  // namespace line
