// A Zmodem download cut short goes on from its partial file, and only from one that belongs to
// the file now offered; an upload asks the far end to go on from what it has. DSZ runs on a
// loopback serial line with plain lrzsz on the far end, as in vkar_driver_failures_test.cpp.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "loopback_line.h"
#include "test_bytes.h"
#include "vkar_run.h"

namespace {

using e2e::BinaryBytes;
using e2e::Crc32;
using e2e::Milliseconds;

constexpr Milliseconds kTransfer{90000};
constexpr Milliseconds kStallEnd{20000};
constexpr std::size_t kSize = 600000;
// The far end's file's time, which Zmodem's file header carries: 2020-01-01 00:00:00 UTC.
constexpr long long kTime = 1577836800;

const std::string kDrivers = std::string(VKAR_BUILD_DIR) + "/drivers";


std::string Hex(const std::string& bytes) {
  std::string text;
  char two[3];
  for (const char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    text += two;
  }
  return text;
}

// A part's record as the manual describes it, for the part that is the file `inode`.
std::string Record(const std::string& name, long long size, long long mtime, const std::string& part,
                   unsigned long long inode) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", Crc32(part));
  return "V-KAR partial Zmodem download\nname " + Hex(name) + "\nsize " + std::to_string(size) + "\nmtime " +
         std::to_string(mtime) + "\npart " + std::to_string(part.size()) + "\ncrc32 " + crc + "\ninode " +
         std::to_string(inode) + "\n";
}

unsigned long long InodeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The first count of lrzsz's -vv report in log ("Bytes Sent: N/" or "Bytes received: N/"): where
// the transfer began in the file; -1 when there is none.
long long FirstCount(const std::string& log) {
  std::smatch match;
  if (!std::regex_search(log, match, std::regex(R"(Bytes (Sent|received): *([0-9]+)/)"))) return -1;
  return std::stoll(match[2]);
}

class Resume : public testing::Test {
 protected:
  // Where DSZ keeps the record of the part partName of here/.
  static std::string RecordOf(const std::string& partName) { return "here/.vkar-parts/" + partName + ".info"; }
  // A part kept earlier, with the record DSZ made of it then.
  void PlantPart(const std::string& partName, const std::string& part, const std::string& name, long long size,
                 long long mtime) {
    run_.WriteFile("here/" + partName, part);
    std::filesystem::create_directory(run_.PathOf("here/.vkar-parts"));
    std::filesystem::permissions(run_.PathOf("here/.vkar-parts"), std::filesystem::perms::owner_all);
    run_.WriteFile(RecordOf(partName), Record(name, size, mtime, part, InodeOf(run_.PathOf("here/" + partName))));
  }

  void SetUp() override {
    std::filesystem::create_directory(run_.PathOf("line"));
    std::filesystem::create_directory(run_.PathOf("remote"));
    std::filesystem::create_directory(run_.PathOf("here"));
    line_ = std::make_unique<e2e::LoopbackLine>(run_.PathOf("line"));
    ASSERT_TRUE(line_->Ready());
  }

  e2e::PtySession& StartDsz(const std::vector<std::string>& words,
                            std::vector<std::pair<std::string, std::string>> env = {}) {
    e2e::SessionOptions options;
    options.argv = {kDrivers + "/DSZ", "port", "2"};
    options.argv.insert(options.argv.end(), words.begin(), words.end());
    options.workingDirectory = run_.PathOf("here");
    options.unsetEnv = {"COMSPEC", "VKAR_SEND_RESUME"};
    options.setEnv = {{"VKAR_PORT2", line_->Local()}, {"VKAR_ANSWER_SECONDS", "3"}};
    for (auto& setting : env) options.setEnv.push_back(std::move(setting));
    dsz_ = std::make_unique<e2e::PtySession>(std::move(options));
    return *dsz_;
  }

  // The far end's file remote/NAME, with the far end's time.
  void FarFile(const std::string& name, const std::string& bytes, long long mtime = kTime) {
    run_.WriteFile("remote/" + name, bytes);
    const std::filesystem::path path = run_.PathOf("remote/" + name);
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  // DSZ receives while the far end sends remote/NAME with sz (-vv, its report in log), at
  // bytesPerSecond when that is given.
  e2e::LoopbackLine::Remote Receive(const std::string& name, const std::string& log, long bytesPerSecond = 0) {
    e2e::PtySession& dsz = StartDsz({"rz"});
    EXPECT_TRUE(dsz.WaitUntil([&] { return dsz.RawOutput().find("DSZ: receiving by Zmodem") != std::string::npos; },
                              kTransfer))
        << dsz.RawOutput();
    return line_->RunRemote({"sz", "--binary", "-vv", name}, run_.PathOf("remote"), run_.PathOf(log), bytesPerSecond);
  }

  // A receive of remote/NAME cut short once its progress passes `past` bytes: the far end dies.
  void CutShort(const std::string& name, long long past) {
    e2e::LoopbackLine::Remote far = Receive(name, "cut.log", 40000);
    const std::regex count(std::regex_replace(name, std::regex(R"([.])"), R"(\.)") + ": ([0-9]+) of");
    ASSERT_TRUE(dsz_->WaitUntil(
        [&] {
          const std::string output = dsz_->RawOutput();
          long long last = 0;
          for (auto it = std::sregex_iterator(output.begin(), output.end(), count); it != std::sregex_iterator(); ++it)
            last = std::stoll((*it)[1]);
          return last > past;
        },
        kTransfer))
        << dsz_->RawOutput();
    far.Kill();
    const e2e::ExitStatus status = dsz_->WaitExit(kStallEnd);
    ASSERT_TRUE(status.finished) << dsz_->RawOutput();
    EXPECT_EQ(status.code, 1) << dsz_->RawOutput();
  }

  // The receive that follows, the far end at full speed: DSZ's output once it has ended well.
  std::string ReceiveWhole(const std::string& name, const std::string& log) {
    e2e::LoopbackLine::Remote far = Receive(name, log);
    const e2e::ExitStatus status = dsz_->WaitExit(kTransfer);
    EXPECT_TRUE(status.finished) << dsz_->RawOutput();
    EXPECT_EQ(status.code, 0) << dsz_->RawOutput();
    EXPECT_EQ(far.Wait(kTransfer), 0);
    return dsz_->RawOutput();
  }

  e2e::VkarRun run_;
  std::unique_ptr<e2e::LoopbackLine> line_;
  std::unique_ptr<e2e::PtySession> dsz_;
};

// Cut short once, then received again: the second run goes on from the part (the far end starts
// sending where DSZ says it went on, near the part's end, so only about the rest crosses the
// line), the file ends whole as NAME, the part and its record are gone, and the progress and the
// closing line say where it went on from.
TEST_F(Resume, ADownloadCutShortGoesOnFromItsPart) {
  const std::string bytes = BinaryBytes(kSize, 31);
  FarFile("big.bin", bytes);
  CutShort("big.bin", 100000);
  ASSERT_TRUE(run_.Exists("here/big.bin.part")) << dsz_->RawOutput();
  ASSERT_TRUE(run_.Exists(RecordOf("big.bin.part"))) << dsz_->RawOutput();
  const std::string part = run_.ReadFile("here/big.bin.part");
  ASSERT_GT(part.size(), 100000u);
  ASSERT_LT(part.size(), kSize);
  EXPECT_EQ(part, bytes.substr(0, part.size()));
  EXPECT_EQ(run_.ReadFile(RecordOf("big.bin.part")),
            Record("big.bin", kSize, kTime, part, InodeOf(run_.PathOf("here/big.bin.part"))));

  const std::string output = ReceiveWhole("big.bin", "whole.log");
  EXPECT_EQ(run_.ReadFile("here/big.bin"), bytes) << "byte for byte whole";
  EXPECT_FALSE(run_.Exists("here/big.bin.part"));
  EXPECT_FALSE(run_.Exists(RecordOf("big.bin.part")));
  EXPECT_FALSE(run_.Exists("here/.vkar-parts")) << "the records' folder goes with its last record";
  const long long from = FirstCount(run_.ReadFile("whole.log"));
  EXPECT_GT(from, 0) << run_.ReadFile("whole.log");
  EXPECT_LE(from, static_cast<long long>(part.size()));
  // lrzsz goes on from the last whole kilobyte of the part.
  EXPECT_GT(from + 1024, static_cast<long long>(part.size()));
  const std::string at = std::to_string(from);
  EXPECT_NE(output.find("big.bin: 600000 of 600000 bytes (100%), went on from byte " + at), std::string::npos)
      << output;
  EXPECT_NE(output.find("DSZ: received 1 file, 600000 bytes, in "), std::string::npos) << output;
  EXPECT_NE(output.find(" s; big.bin went on from byte " + at + " of its partial file"), std::string::npos) << output;
}

// Cut short twice: the second run goes on from the part and, cut short again, leaves the longer
// part in its place with its record; the third ends the file whole.
TEST_F(Resume, APartCutShortAgainGrows) {
  const std::string bytes = BinaryBytes(kSize, 35);
  FarFile("big.bin", bytes);
  CutShort("big.bin", 60000);
  const std::string first = run_.ReadFile("here/big.bin.part");
  ASSERT_GT(first.size(), 60000u);

  CutShort("big.bin", static_cast<long long>(first.size()) + 60000);
  const std::string second = run_.ReadFile("here/big.bin.part");
  EXPECT_GT(second.size(), first.size() + 60000) << dsz_->RawOutput();
  ASSERT_LT(second.size(), kSize);
  EXPECT_EQ(second, bytes.substr(0, second.size()));
  EXPECT_EQ(run_.ReadFile(RecordOf("big.bin.part")),
            Record("big.bin", kSize, kTime, second, InodeOf(run_.PathOf("here/big.bin.part"))));
  EXPECT_TRUE(std::regex_search(dsz_->RawOutput(),
                                std::regex("DSZ: big\\.bin: only [0-9]+ of 600000 bytes arrived \\(it went on from "
                                           "byte [1-9][0-9]*\\); the partial file is kept as big\\.bin\\.part")))
      << dsz_->RawOutput();
  EXPECT_FALSE(run_.Exists("here/big.bin.part.1"));

  const std::string output = ReceiveWhole("big.bin", "whole.log");
  EXPECT_EQ(run_.ReadFile("here/big.bin"), bytes);
  EXPECT_FALSE(run_.Exists("here/big.bin.part"));
  const long long from = FirstCount(run_.ReadFile("whole.log"));
  EXPECT_GT(from + 1024, static_cast<long long>(second.size())) << run_.ReadFile("whole.log");
}

// Two files under one name in one session (the same size and time, too), a part of the first
// here: the first goes on from the part, and the second, which rz would go on with from the first
// or from the part, is received from its start beside it.
TEST_F(Resume, ASecondFileUnderTheSameNameIsNeverGoneOnWith) {
  const std::string a = BinaryBytes(kSize, 36);
  const std::string b = BinaryBytes(kSize, 37);
  std::filesystem::create_directory(run_.PathOf("remote/a"));
  std::filesystem::create_directory(run_.PathOf("remote/b"));
  FarFile("a/x.bin", a);
  FarFile("b/x.bin", b);
  const std::string part = a.substr(0, 200000);
  PlantPart("x.bin.part", part, "x.bin", kSize, kTime);

  e2e::PtySession& dsz = StartDsz({"rz"});
  ASSERT_TRUE(dsz.WaitUntil([&] { return dsz.RawOutput().find("DSZ: receiving by Zmodem") != std::string::npos; },
                            kTransfer))
      << dsz.RawOutput();
  e2e::LoopbackLine::Remote far = line_->RunRemote({"sz", "--binary", "-vv", "a/x.bin", "b/x.bin"},
                                                   run_.PathOf("remote"), run_.PathOf("two.log"));
  const e2e::ExitStatus status = dsz.WaitExit(kTransfer);
  ASSERT_TRUE(status.finished) << dsz.RawOutput();
  EXPECT_EQ(status.code, 0) << dsz.RawOutput();
  EXPECT_EQ(far.Wait(kTransfer), 0);
  EXPECT_EQ(run_.ReadFile("here/x.bin"), b);
  EXPECT_EQ(run_.ReadFile("here/x.bin.0"), a);
  EXPECT_FALSE(run_.Exists("here/x.bin.part"));
  EXPECT_FALSE(run_.Exists(RecordOf("x.bin.part")));
  EXPECT_NE(dsz.RawOutput().find("DSZ: received 2 files, 1200000 bytes, in "), std::string::npos) << dsz.RawOutput();
  EXPECT_NE(dsz.RawOutput().find("; x.bin.0 went on from byte "), std::string::npos) << dsz.RawOutput();
  EXPECT_EQ(dsz.RawOutput().find("x.bin went on"), std::string::npos) << dsz.RawOutput();
}

// A part that does not belong to the file now offered is never gone on from: the file comes from
// its first byte, whole and right, beside the old part and its record, both untouched.
struct Foreign {
  const char* what;
  long long recordSize;   // the record's, against the offered kSize
  long long recordTime;   // against the offered kTime
  std::size_t partBytes;  // the part's length
  bool sameBytes;         // the part holds the offered file's first bytes
  bool recorded;          // the part has a record
  bool changed;           // the part was changed after its record was written
};
void PrintTo(const Foreign& c, std::ostream* os) { *os << c.what; }

const Foreign kForeign[] = {
    {"a different file under the same name", 500000, kTime - 86400, 200000, false, true, false},
    {"the same size, another time", kSize, kTime + 1, 200000, true, true, false},
    {"a part longer than the file", kSize, kTime, kSize + 4096, true, true, false},
    {"a part as long as the file", kSize, kTime, kSize, true, true, false},
    {"a part changed since its record", kSize, kTime, 200000, true, true, true},
    {"a part without a record", kSize, kTime, 200000, true, false, false},
    // Only the far end can tell: its file's first bytes have another CRC (Zmodem's ZCRC).
    {"the same size and time, other bytes", kSize, kTime, 200000, false, true, false},
};

class ForeignPart : public Resume, public testing::WithParamInterface<Foreign> {};

TEST_P(ForeignPart, IsLeftAsItIsAndTheFileComesWhole) {
  const Foreign& c = GetParam();
  const std::string bytes = BinaryBytes(kSize, 32);
  FarFile("big.bin", bytes);
  const std::string other = BinaryBytes(c.partBytes, 33);
  std::string part = c.sameBytes ? (bytes + other).substr(0, c.partBytes) : other;
  const std::string recorded = part;
  if (c.changed) part[100] = static_cast<char>(part[100] ^ 1);
  run_.WriteFile("here/big.bin.part", part);
  const std::string record = Record("big.bin", c.recordSize, c.recordTime, recorded, InodeOf(run_.PathOf("here/big.bin.part")));
  if (c.recorded) {
    std::filesystem::create_directory(run_.PathOf("here/.vkar-parts"));
    std::filesystem::permissions(run_.PathOf("here/.vkar-parts"), std::filesystem::perms::owner_all);
    run_.WriteFile(RecordOf("big.bin.part"), record);
  }

  const std::string output = ReceiveWhole("big.bin", "whole.log");
  EXPECT_EQ(run_.ReadFile("here/big.bin"), bytes) << output;
  EXPECT_EQ(run_.ReadFile("here/big.bin.part"), part) << "the old part untouched";
  if (c.recorded) {
    EXPECT_EQ(run_.ReadFile(RecordOf("big.bin.part")), record);
  }
  EXPECT_EQ(output.find("went on"), std::string::npos) << output;
  EXPECT_LE(FirstCount(run_.ReadFile("whole.log")), 1024) << "sent from its beginning";
  const bool askedTheFarEnd = c.recorded && !c.changed && !c.sameBytes && c.recordSize == kSize &&
                              c.recordTime == kTime;
  EXPECT_EQ(output.find("DSZ: big.bin.part is no part of the file sent under its name (their first bytes differ): "
                        "it stays as it was, and the file came from its start") != std::string::npos,
            askedTheFarEnd)
      << output;
}

INSTANTIATE_TEST_SUITE_P(Parts, ForeignPart, testing::ValuesIn(kForeign),
                         [](const testing::TestParamInfo<Foreign>& p) {
                           std::string name;
                           for (const char c : std::string(p.param.what)) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

// Sending with VKAR_SEND_RESUME=1, DSZ asks for crash recovery: a far end that holds the first
// half of the file has it go on from there, and ends with the whole file; plain rz goes on only
// because it was asked. Unasked, plain rz declines the file it has, which stays as it was.
struct Upload {
  const char* what;
  const char* resume;  // VKAR_SEND_RESUME; nullptr: unset
  bool farResumes;     // rz --resume on the far end
  bool goesOn;
};
void PrintTo(const Upload& c, std::ostream* os) { *os << c.what; }

const Upload kUploads[] = {
    {"asked, rz --resume on the far end", "1", true, true},
    {"asked, plain rz on the far end", "1", false, true},
    {"unasked, plain rz on the far end", nullptr, false, false},
    {"asked not to, plain rz on the far end", "0", false, false},
};

class Uploads : public Resume, public testing::WithParamInterface<Upload> {};

TEST_P(Uploads, GoOnFromWhatTheFarEndHasWhenAsked) {
  const Upload& c = GetParam();
  const std::string bytes = BinaryBytes(kSize, 34);
  const std::string half = bytes.substr(0, kSize / 2);
  run_.WriteFile("here/up.bin", bytes);
  run_.WriteFile("remote/up.bin", half);
  std::vector<std::pair<std::string, std::string>> env;
  if (c.resume != nullptr) env.emplace_back("VKAR_SEND_RESUME", c.resume);
  e2e::PtySession& dsz = StartDsz({"sz", "up.bin"}, env);
  ASSERT_TRUE(dsz.WaitUntil([&] { return dsz.RawOutput().find("DSZ: sending") != std::string::npos; }, kTransfer))
      << dsz.RawOutput();
  std::vector<std::string> rz = {"rz", "--binary", "-vv"};
  if (c.farResumes) rz.push_back("--resume");
  e2e::LoopbackLine::Remote far = line_->RunRemote(rz, run_.PathOf("remote"), run_.PathOf("far.log"));
  const e2e::ExitStatus status = dsz.WaitExit(kTransfer);
  ASSERT_TRUE(status.finished) << dsz.RawOutput();
  EXPECT_EQ(far.Wait(kTransfer), 0);
  const std::string log = run_.ReadFile("far.log");
  if (c.goesOn) {
    EXPECT_EQ(status.code, 0) << dsz.RawOutput();
    EXPECT_EQ(run_.ReadFile("remote/up.bin"), bytes);
    const long long from = FirstCount(log);
    EXPECT_GT(from, static_cast<long long>(kSize / 2) - 1024) << log;
    EXPECT_LE(from, static_cast<long long>(kSize / 2));
  } else {
    EXPECT_EQ(status.code, 1) << dsz.RawOutput();
    EXPECT_EQ(run_.ReadFile("remote/up.bin"), half);
    EXPECT_NE(dsz.RawOutput().find("DSZ: not sent: the remote side declined up.bin"), std::string::npos)
        << dsz.RawOutput();
  }
}

INSTANTIATE_TEST_SUITE_P(Sending, Uploads, testing::ValuesIn(kUploads), [](const testing::TestParamInfo<Upload>& p) {
  std::string name;
  for (const char c : std::string(p.param.what)) name += std::isalnum(c) ? c : '_';
  return name;
});

}  // namespace
