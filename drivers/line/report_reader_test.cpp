#include "drivers/line/report_reader.h"

#include "drivers/shown/shown_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/terminal_bytes.h"

namespace line {

void PrintTo(const FileSeen& file, std::ostream* out) {
  *out << '{' << file.name << ' ' << file.bytes << '/' << file.total << " bps " << file.bps
       << (file.declined ? " declined" : "") << '}';
}

bool operator==(const FileSeen& a, const FileSeen& b) {
  return a.name == b.name && a.bytes == b.bytes && a.total == b.total && a.bps == b.bps && a.declined == b.declined;
}

namespace {

// Reports lrzsz 0.12.21 wrote with -vv, each end over a socat pty pair with the other program on
// the far end (the middle of the longer runs of updates left out).

// sz -vv alpha.bin beta.dat (5000 and 40000 bytes), rz on the far end.
constexpr const char* kZmodemSend =
    "Sending: alpha.bin\n"
    "\rBytes Sent:   1024/   5000   BPS:499763   ETA 00:00  \r"
    "Bytes Sent:   5000   BPS:1442134                         \n"
    "Sending: beta.dat\n"
    "\rBytes Sent:   4096/  40000   BPS:5410982  ETA 00:00  \r"
    "Bytes Sent:   5120/  40000   BPS:6513447  ETA 00:00  \r"
    "Bytes Sent:   6144/  40000   BPS:7699373  ETA 00:00  \r"
    "Bytes Sent:  38912/  40000   BPS:25939090 ETA 00:00  \r"
    "Bytes Sent:  39936/  40000   BPS:26395166 ETA 00:00  \r"
    "Bytes Sent:  40000   BPS:13981013                        \n"
    "\r\n"
    "Transfer complete\n";

// rz -vv receiving the same two files.
constexpr const char* kZmodemReceive =
    "rz waiting to receive.\r                                                                     \r"
    "Receiving: alpha.bin\n"
    "\rBytes received:    1024/   5000   BPS:1057873 ETA 00:00  \r"
    "Bytes received:    5000/   5000   BPS:4355455                \r\n"
    "\r                                                                     \rReceiving: beta.dat\n"
    "\rBytes received:    1024/  40000   BPS:1059962 ETA 00:00  \r"
    "Bytes received:   10240/  40000   BPS:8462989 ETA 00:00  \r"
    "Bytes received:   19456/  40000   BPS:13446099 ETA 00:00  \r"
    "Bytes received:   28672/  40000   BPS:16707291 ETA 00:00  \r"
    "Bytes received:   37888/  40000   BPS:19548996 ETA 00:00  \r"
    "Bytes received:   40000/  40000   BPS:19821852                \r\n"
    "\r\n"
    "Transfer complete\n";

// rz -vv whose sender stopped part-way through its second file: the first one came in short
// (skipped), the second stopped.
constexpr const char* kZmodemReceiveShort =
    "rz waiting to receive.\r                                                                     \r"
    "Receiving: alpha.bin\n"
    "\rBytes received:    1024/   5000   BPS:1057873 ETA 00:00  \r\n"
    "\r                                                                     \rReceiving: beta.dat\n"
    "\rBytes received:    1024/  40000   BPS:1059962 ETA 00:00  \r"
    "Bytes received:   19456/  40000   BPS:13446099 ETA 00:00  \r"
    "rz: caught signal 15; exiting\n";

// sz -vv up.bin b.txt (3000000 and 5 bytes) to rz on the far end, which has up.bin already and
// skips it.
constexpr const char* kZmodemSendDeclined =
    "Sending: up.bin\n"
    "sz: skipped: up.bin\n"
    "Sending: b.txt\n"
    "\rBytes Sent:      5   BPS:8292                            \n"
    "\r\n"
    "Transfer complete\n";

// sx -vv x.bin (3000 bytes: 23 blocks, the last one in full).
constexpr const char* kXmodemSend =
    "Sending x.bin, 23 blocks: Give your local XMODEM receive command now.\r\n"
    "\rXmodem sectors/kbytes sent:   0/ 0k\rXmodem sectors/kbytes sent:   1/ 0k\r"
    "Xmodem sectors/kbytes sent:   2/ 0k\rXmodem sectors/kbytes sent:   3/ 0k\r"
    "Xmodem sectors/kbytes sent:  22/ 2k\rXmodem sectors/kbytes sent:  23/ 2k\r"
    "Bytes Sent:   3072   BPS:2344                            \n"
    "\r\n"
    "Transfer complete\n";

// rx -vv x.bin receiving it: rx counts whole blocks, and ends with a count below zero.
constexpr const char* kXmodemReceive =
    "\n"
    "rx: ready to receive x.bin\r\n"
    "Blocks received: 1\rBlocks received: 2\rBlocks received: 3\rBlocks received: 4\rBlocks received: 5\r"
    "Blocks received: 22\rBlocks received: 23\rBlocks received: 24\r"
    "Blocks received: -10\r\rBytes received:    3072   BPS:3041                  \r\n"
    "\r\n"
    "Transfer complete\n";

// sz -vv of a file that is not there.
constexpr const char* kNothingSent =
    "sz: cannot open nosuch: No such file or directory\n"
    "\r\n"
    "Can't open any requested files.\r\n"
    "\r\n"
    "Transfer incomplete\n";

struct ReportCase {
  const char* what;
  const char* report;
  std::string name0;
  long long total0;
  std::vector<FileSeen> ended;
  long long bytes;
  long long total;
  std::string shortFile;
  std::string said;
  std::vector<std::string> announced;
  std::vector<std::string> declined = {};
};

const std::vector<ReportCase>& ReportCases() {
  static const std::vector<ReportCase> cases = {
      {"zmodem send",
       kZmodemSend,
       "",
       0,
       {{"alpha.bin", 5000, 5000, 1442134}, {"beta.dat", 40000, 40000, 13981013}},
       45000,
       45000,
       "",
       "",
       {"alpha.bin", "beta.dat"}},
      {"zmodem receive",
       kZmodemReceive,
       "",
       0,
       {{"alpha.bin", 5000, 5000, 4355455}, {"beta.dat", 40000, 40000, 19821852}},
       45000,
       45000,
       "",
       "",
       {"alpha.bin", "beta.dat"}},
      {"zmodem receive ending short",
       kZmodemReceiveShort,
       "",
       0,
       {{"alpha.bin", 1024, 5000, 1057873}, {"beta.dat", 19456, 40000, 13446099}},
       20480,
       45000,
       "alpha.bin",
       "rz: caught signal 15; exiting",
       {"alpha.bin", "beta.dat"}},
      // sx's last block is counted in full: the file's own size caps it.
      {"xmodem send", kXmodemSend, "x.bin", 3000, {{"x.bin", 3000, 3000, 2344}}, 3000, 3000, "", "", {"x.bin"}},
      // rx's count below zero is no count of blocks: it is taken for something rx said.
      {"xmodem receive",
       kXmodemReceive,
       "x.bin",
       0,
       {{"x.bin", 3072, 0, 3041}},
       3072,
       3072,
       "",
       "Blocks received: -10",
       {}},
      {"nothing sent", kNothingSent, "", 0, {}, 0, 0, "", "Can't open any requested files.", {}},
      // The file declined counts only as declined.
      {"zmodem send, the first file declined",
       kZmodemSendDeclined,
       "",
       0,
       {{"up.bin", 0, 0, -1, 0, 0, true}, {"b.txt", 5, 0, 8292}},
       5,
       5,
       "",
       "sz: skipped: up.bin",
       {},
       {"up.bin"}},
  };
  return cases;
}

std::vector<std::string> Names(const std::vector<FileSeen>& files) {
  std::vector<std::string> names;
  for (const FileSeen& file : files) names.push_back(file.name);
  return names;
}

void ExpectReport(const ReportCase& c, const ReportReader& reader) {
  EXPECT_EQ(reader.Ended(), c.ended);
  const ReportSummary summary = reader.Summary();
  EXPECT_EQ(summary.bytes, c.bytes);
  EXPECT_EQ(summary.total, c.total);
  EXPECT_EQ(summary.shortFile.name, c.shortFile);
  EXPECT_EQ(summary.said, c.said);
  EXPECT_EQ(Names(summary.announced), c.announced);
  EXPECT_EQ(Names(summary.declined), c.declined);
  EXPECT_EQ(reader.Begun(), !c.ended.empty());
  if (c.ended.empty()) {
    EXPECT_EQ(summary.lastFile, FileSeen{});
  } else {
    EXPECT_EQ(summary.lastFile, c.ended.back());
    EXPECT_EQ(reader.Current(), c.ended.back());
  }
}

TEST(ReportReader, ReadsWholeReports) {
  for (const ReportCase& c : ReportCases()) {
    SCOPED_TRACE(c.what);
    ReportReader reader(c.name0, c.total0);
    reader.Take(c.report);
    reader.Finish();
    ExpectReport(c, reader);
  }
}

TEST(ReportReader, ReadsReportsSplitAnywhere) {
  for (const ReportCase& c : ReportCases()) {
    const std::string report = c.report;
    for (std::size_t at = 0; at <= report.size(); ++at) {
      SCOPED_TRACE(std::string(c.what) + ", split at " + std::to_string(at));
      ReportReader reader(c.name0, c.total0);
      reader.Take(std::string_view(report).substr(0, at));
      reader.Take(std::string_view(report).substr(at));
      reader.Finish();
      ExpectReport(c, reader);
    }
    SCOPED_TRACE(std::string(c.what) + ", a byte at a time");
    ReportReader reader(c.name0, c.total0);
    for (const char byte : report) reader.Take(std::string_view(&byte, 1));
    reader.Finish();
    ExpectReport(c, reader);
  }
}

TEST(ReportReader, ShowsTheFileInProgressAsTheReportGoes) {
  ReportReader reader("", 0);
  EXPECT_FALSE(reader.Begun());
  reader.Take("Sending: alpha.bin\n\rBytes Sent:   1024/   5000   BPS:499763   ETA 00:00  \rBytes Sent:   50");
  ASSERT_TRUE(reader.Begun());
  // The record still coming counts only once it has ended.
  EXPECT_EQ(reader.Current(), (FileSeen{"alpha.bin", 1024, 5000, 499763}));
  EXPECT_TRUE(reader.Ended().empty());
  reader.Take("00   BPS:1442134                         \nSending: beta.dat\n");
  EXPECT_EQ(reader.Current(), (FileSeen{"beta.dat", 0, 0, -1}));
  EXPECT_EQ(reader.Ended(), (std::vector<FileSeen>{{"alpha.bin", 5000, 5000, 1442134}}));
  reader.Take("\rBytes Sent:   4096/  40000   BPS:5410982  ETA 00:00  \r");
  EXPECT_EQ(reader.Current(), (FileSeen{"beta.dat", 4096, 40000, 5410982}));
  // A summary on the way counts the file in progress.
  EXPECT_EQ(reader.Summary().bytes, 5000 + 4096);
  reader.Finish();
  EXPECT_EQ(reader.Ended().size(), 2U);
  EXPECT_EQ(reader.Current(), reader.Ended().back());
}

TEST(ReportReader, CarriageReturnsAloneEndRecords) {
  ReportReader reader("", 0);
  reader.Take("Sending: a.bin\r\rBytes Sent:  10/  20   BPS:7\rBytes Sent:  15/  20   BPS:9");
  // The last update waits for its end, but shows meanwhile.
  EXPECT_EQ(reader.Current(), (FileSeen{"a.bin", 15, 20, 9}));
  EXPECT_TRUE(reader.Ended().empty());
  // Finish reads the record left without its end.
  reader.Finish();
  EXPECT_EQ(reader.Ended(), (std::vector<FileSeen>{{"a.bin", 15, 20, 9}}));
  EXPECT_EQ(reader.Summary().shortFile, (FileSeen{"a.bin", 15, 20, 9}));
}

TEST(ReportReader, AnUpdateStillArrivingShowsAndAFileBegunWaitsForItsName) {
  ReportReader reader("n0", 300);
  // lrzsz writes each update after the CR that ends the one before.
  reader.Take("\rBytes Sent:   1024/   5000   BPS:49");
  ASSERT_TRUE(reader.Begun());
  EXPECT_EQ(reader.Current(), (FileSeen{"n0", 1024, 5000, -1}));
  reader.Take("9763   ETA 00:00  \rBytes Sent:   2048/   5000   BPS:60");
  EXPECT_EQ(reader.Current(), (FileSeen{"n0", 2048, 5000, 60}));
  reader.Take("0000 \n\nSending: alp");
  EXPECT_EQ(reader.Current(), (FileSeen{"n0", 2048, 5000, 600000}));
  reader.Take("ha.bin\n\rBytes Sent:   1024/   5000   BPS:1");
  EXPECT_EQ(reader.Current(), (FileSeen{"alpha.bin", 1024, 5000, 1}));
  // The size on disk counts beside the update still arriving.
  reader.SetSizeOnDisk(3000);
  EXPECT_EQ(reader.Current(), (FileSeen{"alpha.bin", 3000, 5000, 1}));
  reader.Finish();
  EXPECT_EQ(reader.Ended(),
            (std::vector<FileSeen>{{"n0", 2048, 5000, 600000}, {"alpha.bin", 3000, 5000, 1}}));
}

// Each case: the report after the reader for name0 "n0" of 300 bytes; the file it leaves.
struct CountCase {
  const char* report;
  FileSeen file;
};

TEST(ReportReader, CountsBytesAsLrzszDoes) {
  const std::vector<CountCase> cases = {
      // A count before any file names one begins the file given; a rate on the record that
      // begins it is not kept.
      {"Bytes Sent:  100/  200   BPS:50\n", {"n0", 100, 200, -1}},
      {"Bytes Sent:  100/  200   BPS:50\rBytes Sent:  120/  200   BPS:60\n", {"n0", 120, 200, 60}},
      // Bytes never go down; a size told again replaces the one before.
      {"Sending: f\nBytes Sent:  500/  1000\rBytes Sent:  300/  900\r", {"f", 500, 900, -1}},
      // "N " alone is capped at name0's size, and only when it has one.
      {"Sending: f\nBytes Sent:   400   BPS:1\n", {"f", 300, 0, 1}},
      {"Bytes received:   200   \n", {"n0", 200, 300, -1}},
      // Xmodem's blocks are 128 bytes; a sender's count is capped at the file's size, a
      // receiver's is not.
      {"Sending n0, 3 blocks: Give your local XMODEM receive command now.\r\n"
       "Xmodem sectors/kbytes sent:   2/ 0k\r",
       {"n0", 256, 300, -1}},
      {"Sending n0, 3 blocks: \rXmodem sectors/kbytes sent:   3/ 0k\r", {"n0", 300, 300, -1}},
      {"rx: ready to receive n0\r\nBlocks received: 3\r", {"n0", 384, 0, -1}},
      // The last "BPS:" of a record counts, anywhere in it.
      {"Sending: f\nsomething BPS:12 then BPS:34 \n", {"f", 0, 0, 34}},
      // Counts without their digits count nothing.
      {"Sending: f\nBytes Sent: 7/ x\rBytes Sent:9\rXmodem sectors/kbytes sent: x\rBlocks received: -3\r",
       {"f", 0, 0, -1}},
      // A name is all of the record after ": ", spaces and backslashes included.
      {"Receiving: a b\\c.txt \n", {"a b\\c.txt ", 0, 0, -1}},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.report);
    ReportReader reader("n0", 300);
    reader.Take(c.report);
    EXPECT_TRUE(reader.Begun());
    EXPECT_EQ(reader.Current(), c.file);
  }
}

TEST(ReportReader, SizeOnDiskTakesOverFromTheBlockCount) {
  ReportReader reader("big.bin", 0);
  reader.Take("rx: ready to receive big.bin\r\n");
  std::string blocks;
  for (int block = 1; block <= 255; ++block) blocks += "Blocks received: " + std::to_string(block) + "\r";
  reader.Take(blocks);
  EXPECT_EQ(reader.Current().bytes, 255 * 128);
  // The count goes round at 256 blocks; the file on disk goes on.
  reader.SetSizeOnDisk(33024);
  EXPECT_EQ(reader.Current().bytes, 33024);
  reader.Take("Blocks received: 0\rBlocks received: 1\r");
  reader.SetSizeOnDisk(33280);
  EXPECT_EQ(reader.Current().bytes, 33280);
  reader.Take("Blocks received: -10\r\rBytes received:   40064   BPS:34172                 \r\n");
  reader.Finish();
  EXPECT_EQ(reader.Ended(), (std::vector<FileSeen>{{"big.bin", 40064, 0, 34172}}));
  EXPECT_EQ(reader.Summary().total, 40064);
}

TEST(ReportReader, BlocksCountNoMoreOnceTheFileIsMeasured) {
  ReportReader reader("x.bin", 0);
  reader.Take("rx: ready to receive x.bin\r\nBlocks received: 10\r");
  EXPECT_EQ(reader.Current().bytes, 1280);
  // The file on disk lags behind the count (rx writes in its own time): the bytes stay.
  reader.SetSizeOnDisk(1024);
  EXPECT_EQ(reader.Current().bytes, 1280);
  reader.Take("Blocks received: 20\r");
  EXPECT_EQ(reader.Current().bytes, 1280);
  reader.SetSizeOnDisk(2560);
  EXPECT_EQ(reader.Current().bytes, 2560);
}

// rx's blocks are heard while the file on disk stands still: each count unlike the one before,
// round its turn at 256 blocks too; a block said again (a retry) is none.
TEST(ReportReader, BlocksAreHeardWhileTheFileOnDiskStandsStill) {
  ReportReader reader("x.bin", 0);
  reader.Take("rx: ready to receive x.bin\r\nBlocks received: 1\r");
  EXPECT_EQ(reader.BlocksHeard(), 1);
  reader.SetSizeOnDisk(0);
  reader.Take("Blocks received: 2\rBlocks received: 2\rRetry 0: Timeout\rBlocks received: 2\r");
  EXPECT_EQ(reader.BlocksHeard(), 2);
  EXPECT_EQ(reader.Current().bytes, 128);
  reader.Take("Blocks received: 255\rBlocks received: 0\rBlocks received: 1\r");
  EXPECT_EQ(reader.BlocksHeard(), 5);
  EXPECT_EQ(reader.Current().bytes, 128);
}

TEST(ReportReader, SizeOnDiskBeginsTheFileGiven) {
  ReportReader reader("x.bin", 0);
  reader.SetSizeOnDisk(512);
  ASSERT_TRUE(reader.Begun());
  EXPECT_EQ(reader.Current(), (FileSeen{"x.bin", 512, 0, -1}));
  reader.Finish();
  // Nothing after the end counts.
  reader.Take("Receiving: late\n");
  reader.SetSizeOnDisk(1024);
  reader.Finish();
  EXPECT_EQ(reader.Ended(), (std::vector<FileSeen>{{"x.bin", 512, 0, -1}}));
  EXPECT_EQ(reader.Summary().lastFile, (FileSeen{"x.bin", 512, 0, -1}));
}

TEST(ReportReader, SaidIsLrzszsOwnMessageNotItsNoise) {
  struct SaidCase {
    const char* record;
    bool said;
  };
  const std::vector<SaidCase> cases = {
      {"sz: cannot open nosuch: No such file or directory", true},
      {"rz: caught signal 15; exiting", true},
      {"Can't open any requested files.", true},
      {"Bytes Sent: none", true},
      {"Retry 0: Receiver Cancelled", false},
      {"Timeout on sector ACK", false},
      {"Transfer complete", false},
      {"Transfer incomplete", false},
      {"got ZRPOS", false},
      {"rz waiting to receive.", false},
      {"Give your local XMODEM receive command now.", false},
      {"rz: partial.bin removed.", false},
      {"NO LOWERCASE 123", false},
      {"", false},
  };
  for (const SaidCase& c : cases) {
    SCOPED_TRACE(c.record);
    ReportReader reader("", 0);
    reader.Take("earlier words\n");
    reader.Take(c.record);
    reader.Take("\r\n");
    reader.Finish();
    EXPECT_EQ(reader.Summary().said, c.said ? std::string(c.record) : "earlier words");
  }
}

// Only sz's own word on the file in progress declines it; bytes it had moved before count for
// nothing, and the files before and after it count as ever.
TEST(ReportReader, AFileIsDeclinedOnlyBySzSayingItSkippedThatFile) {
  struct DeclineCase {
    const char* report;
    bool declined;
  };
  const std::vector<DeclineCase> cases = {
      {"Sending: a b.bin\nsz: skipped: a b.bin\n", true},
      {"Sending: a.bin\nlsz: skipped: a.bin\n", true},
      {"Sending: a.bin\n\rBytes Sent:   2048/   5000   BPS:1\r\nsz: skipped: a.bin\n", true},
      // Declined part-way: said after the count in progress, on its record.
      {"Sending: a.bin\n\rBytes Sent:  35840/   5000   BPS:3584     ETA 00:00  sz: skipped: a.bin\n", true},
      {"Sending: a.bin\n\rBytes Sent:  35840/   5000   BPS:3584     ETA 00:00  sz: skipped: b.bin\n", false},
      {"Sending: a.bin\nsz: skipped: b.bin\n", false},
      {"Sending: a.bin\nsz: skipped: a.bin.old\n", false},
      {"Sending: a.bin\nsz: skipped: \n", false},
      {"Sending: a.bin\nthe sz: skipped: a.bin\n", false},
      {"Sending: a.bin\n: skipped: a.bin\n", false},
      {"Sending: a.bin\nsz: skipped: a.bin and more\n", false},
      {"sz: skipped: n0\nSending: a.bin\n", false},
  };
  for (const DeclineCase& c : cases) {
    SCOPED_TRACE(c.report);
    ReportReader reader("n0", 0);
    reader.Take("Sending: before\nBytes Sent: 10/ 10\n");
    reader.Take(c.report);
    reader.Take("Sending: after\nBytes Sent: 7/ 7\n");
    reader.Finish();
    const ReportSummary summary = reader.Summary();
    ASSERT_EQ(reader.Ended().size(), 3U);
    EXPECT_EQ(reader.Ended()[1].declined, c.declined);
    EXPECT_EQ(Names(summary.declined), c.declined ? std::vector<std::string>{reader.Ended()[1].name}
                                                  : std::vector<std::string>{});
    const long long middle = c.declined ? 0 : reader.Ended()[1].bytes;
    EXPECT_EQ(summary.bytes, 17 + middle);
    EXPECT_EQ(summary.announced.size(), reader.Ended()[1].total > 0 && !c.declined ? 3U : 2U);
    EXPECT_EQ(summary.shortFile.name, "");
  }
}

TEST(ReportReader, ReadsAnOverlongRecordByItsStart) {
  ReportReader reader("", 0);
  const std::string garbage(10000, 'x');
  reader.Take(garbage.substr(0, 6000));
  reader.Take(garbage.substr(6000));
  reader.Take("\nSending: after\n");
  reader.Finish();
  const ReportSummary summary = reader.Summary();
  EXPECT_EQ(summary.said, garbage.substr(0, 4096));
  EXPECT_EQ(summary.lastFile.name, "after");
}

TEST(ReportReader, FirstShortFileWithANameIsTheShortOne) {
  ReportReader reader("", 0);
  reader.Take(
      "Sending: one\nBytes Sent: 10/ 10\n"
      "Sending: two\nBytes Sent: 5/ 10\n"
      "Sending: three\nBytes Sent: 1/ 10\n"
      "Sending: four\nBytes Sent: 7 \n");
  reader.Finish();
  const ReportSummary summary = reader.Summary();
  EXPECT_EQ(summary.shortFile, (FileSeen{"two", 5, 10, -1}));
  EXPECT_EQ(summary.bytes, 23);
  EXPECT_EQ(summary.total, 37);  // the unannounced file counts by its bytes
  EXPECT_EQ(Names(summary.announced), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(summary.lastFile, (FileSeen{"four", 7, 0, -1}));
}

TEST(ProgressLine, ShowsBytesRateAndTimeLeft) {
  struct ProgressCase {
    FileSeen file;
    double seconds;
    const char* line;
  };
  const std::vector<ProgressCase> cases = {
      {{"a.bin", 1000, 4000, -1}, 0, "a.bin: 1000 of 4000 bytes (25%)"},
      {{"a.bin", 1000, 4000, -1}, 1, "a.bin: 1000 of 4000 bytes (25%), 1.0 kB/s, 0:03 left"},
      {{"a.bin", 1000, 0, -1}, 0, "a.bin: 1000 bytes"},
      {{"a.bin", 1000, 0, -1}, 4, "a.bin: 1000 bytes, 0.2 kB/s"},
      {{"a.bin", 1000, 0, 2500}, 0, "a.bin: 1000 bytes, 2.5 kB/s"},
      {{"a.bin", 0, 0, 0}, 0, "a.bin: 0 bytes, 0.0 kB/s"},
      {{"a.bin", 1000, 4000, 2500}, 0, "a.bin: 1000 of 4000 bytes (25%), 2.5 kB/s"},
      // The rate over the seconds goes before lrzsz's own.
      {{"a.bin", 1000, 4000, 2500}, 2, "a.bin: 1000 of 4000 bytes (25%), 0.5 kB/s, 0:06 left"},
      {{"a.bin", 2, 3, -1}, 0, "a.bin: 2 of 3 bytes (66%)"},
      {{"a.bin", 100, 100000, -1}, 1, "a.bin: 100 of 100000 bytes (0%), 0.1 kB/s, 16:39 left"},
      {{"a.bin", 3, 10, -1}, 2, "a.bin: 3 of 10 bytes (30%), 0.0 kB/s, 0:05 left"},
      {{"a.bin", 0, 4000, -1}, 5, "a.bin: 0 of 4000 bytes (0%), 0.0 kB/s"},
      {{"a.bin", 1000, 4000, -1}, 250000, "a.bin: 1000 of 4000 bytes (25%), 0.0 kB/s, 12500:00 left"},
      {{"a.bin", 300, 200, -1}, 100, "a.bin: 300 of 200 bytes (150%), 0.0 kB/s, 0:-32 left"},
      // Names cut to keep the line within 79 characters.
      {{std::string(53, 'm'), 1000, 4000, -1}, 0, "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm: 1000 of 4000 bytes (25%)"},
      {{std::string(54, 'm'), 1000, 4000, -1}, 0, "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm...: 1000 of 4000 bytes (25%)"},
      // Too long even for a name cut short: the time left gives way to it.
      {{"abcdef", 1125899906842624, 1125899906842625, -1},
       3,
       "abcdef: 1125899906842624 of 1125899906842625 bytes (99%), 375299968947.5 kB/s"},
      {{"", 1125899906842624, 1125899906842625, -1},
       3,
       ": 1125899906842624 of 1125899906842625 bytes (99%), 375299968947.5 kB/s"},
  };
  for (const ProgressCase& c : cases) {
    EXPECT_EQ(ProgressLine(c.file, c.seconds), c.line);
  }
}

// A narrower terminal: the name gives way first, then the time left, the rate, the offset, and
// at the last the end of the count; never more columns than there are.
TEST(ProgressLine, FitsTheColumnsGiven) {
  struct WidthCase {
    std::size_t columns;
    const char* line;
  };
  FileSeen file{"holiday-pictures.tar", 5000, 10000, -1};
  file.from = 3000;
  const WidthCase cases[] = {
      {79, "holiday-pictures.tar: 5000 of 10000 bytes (50%) from 3000, 1.0 kB/s, 0:05 left"},
      {70, "holiday-p...: 5000 of 10000 bytes (50%) from 3000, 1.0 kB/s, 0:05 left"},
      {59, "holiday-p...: 5000 of 10000 bytes (50%) from 3000, 1.0 kB/s"},
      {58, "holiday-...: 5000 of 10000 bytes (50%) from 3000, 1.0 kB/s"},
      {39, "holiday-p...: 5000 of 10000 bytes (50%)"},
      {30, "...: 5000 of 10000 bytes (50%)"},
      {29, "...: 5000 of 10000 bytes (50%"},
      {20, "...: 5000 of 10000 b"},
      {2, "..."},
  };
  for (const WidthCase& c : cases) {
    const std::string line = ProgressLine(file, 2, false, c.columns);
    EXPECT_EQ(line, c.line) << c.columns;
    EXPECT_LE(shown::ShownColumns(line), std::max<std::size_t>(c.columns, 3)) << c.columns;
  }
  // Wide characters count two columns each: 30 rockets are 60.
  std::string rockets;
  for (int i = 0; i < 30; ++i) rockets += "\xf0\x9f\x9a\x80";
  for (const std::size_t columns : {79u, 60u, 39u}) {
    const std::string line = ProgressLine(FileSeen{rockets, 10, 20, -1}, 1, false, columns);
    EXPECT_LE(shown::ShownColumns(line), columns) << line;
    EXPECT_GE(shown::ShownColumns(line), columns - 1) << line;
  }
}

// A file that went on from byte N of a part says so (its updates, short of room, "from N"),
// and its rate and time left count only the bytes moved since.
TEST(ProgressLine, SaysWhereAFileWentOnFrom) {
  FileSeen file{"a.bin", 5000, 10000, -1};
  file.from = 3000;
  EXPECT_EQ(ProgressLine(file, 2), "a.bin: 5000 of 10000 bytes (50%) from 3000, 1.0 kB/s, 0:05 left");
  EXPECT_EQ(ProgressLine(file, 2, true), "a.bin: 5000 of 10000 bytes (50%), went on from byte 3000, 1.0 kB/s");
  EXPECT_EQ(ProgressLine(file, 0), "a.bin: 5000 of 10000 bytes (50%) from 3000");
  // A long file's line leaves a short name its room.
  FileSeen big{"film.mkv", 26214400, 52428800, -1};
  big.from = 20971520;
  EXPECT_EQ(ProgressLine(big, 600),
            "film.mkv: 26214400 of 52428800 bytes (50%) from 20971520, 8.7 kB/s, 50:00 left");
  file.from = 6000;  // past the bytes shown: no such start
  EXPECT_EQ(ProgressLine(file, 2), "a.bin: 5000 of 10000 bytes (50%), 2.5 kB/s, 0:02 left");
}

// The first count the report gives for a file is kept: where rz went on from.
TEST(ReportReader, KeepsEachFilesFirstCount) {
  ReportReader reader("", 0);
  reader.Take("Receiving: a.bin\n\rBytes received:  999424/3000000   BPS:1 ETA 00:00  "
              "\rBytes received: 1008640/3000000   BPS:1 ETA 00:00  \r\nReceiving: b.bin\n"
              "\rBytes received:    1024/   5000   BPS:1 ETA 00:00  \r\n");
  reader.Finish();
  ASSERT_EQ(reader.Ended().size(), 2u);
  EXPECT_EQ(reader.Ended()[0].first, 999424);
  EXPECT_EQ(reader.Ended()[0].bytes, 1008640);
  EXPECT_EQ(reader.Ended()[1].first, 1024);
}

// A name from the remote side is shown, never obeyed: its escapes, C1 bytes, tabs and invalid
// UTF-8 are written as octal escapes, and a long one is cut on its shown form, never inside an
// escape or a character.
TEST(ProgressLine, ShowsTheNameNeverObeysIt) {
  struct NameCase {
    std::string name;
    const char* line;
  };
  const std::vector<NameCase> cases = {
      {"x\033]2;PWNED\007\033[2J.txt", "x\\033]2;PWNED\\007\\033[2J.txt: 5 of 10 bytes (50%)"},
      {"\033]52;c;cm0gLXJmIH4K\007", "\\033]52;c;cm0gLXJmIH4K\\007: 5 of 10 bytes (50%)"},
      {"a\x9b" "b\tc\xff.txt", "a\\233b\\011c\\377.txt: 5 of 10 bytes (50%)"},
      {"a\\b", "a\\\\b: 5 of 10 bytes (50%)"},
      // 58 columns of room for the name: "\033" would end at column 59, so it is left out.
      {std::string(53, 'm') + "\033" + "zz", "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm...: 5 of 10 bytes (50%)"},
      {std::string(51, 'm') + "\033" + "zzzz", "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm"
                                                "mmmmmmmmmmmmmmmm\\033...: 5 of 10 bytes (50%)"},
      // A character is one column however many bytes it takes: 58 columns of name fit.
      {std::string(40, 'm') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
           "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9: 5 of 10 bytes (50%)"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(ProgressLine(FileSeen{c.name, 5, 10, -1}, 0), c.line);
}

// A report of random bytes, mixed with the records that name files: no progress line, nothing
// the summary gives to be printed, holds a byte that could act on the terminal once shown.
TEST(ProgressLine, NothingOfARandomReportActsOnTheTerminal) {
  std::mt19937 random(20270102);
  const std::vector<std::string> pieces = {"Receiving: ", "Sending: ", "\r", "\n", "Bytes received: 10/ 20",
                                           "\x1b]2;", "\x07", "\x9b", "\xc2\x9b", "\xe2\x82", "\t", "\\",
                                           "rz:\tSecurity Violation", "\xff"};
  for (int round = 0; round < 300; ++round) {
    ReportReader reader("", 0);
    std::vector<std::string> lines;
    for (int part = 0; part < 60; ++part) {
      std::string bytes;
      if (random() % 2) {
        bytes = pieces[random() % pieces.size()];
      } else {
        bytes.resize(random() % 12);
        for (char& c : bytes) c = static_cast<char>(random() % 256);
      }
      reader.Take(bytes);
      if (reader.Begun()) lines.push_back(ProgressLine(reader.Current(), part % 3));
    }
    reader.Finish();
    for (const FileSeen& file : reader.Ended()) lines.push_back(ProgressLine(file, 0));
    const ReportSummary summary = reader.Summary();
    for (const std::string* text : {&summary.said, &summary.refused, &summary.lastFile.name, &summary.shortFile.name})
      lines.push_back(shown::ShownText(*text));
    for (const std::string& line : lines) ASSERT_FALSE(platform::CouldAct(line)) << line;
  }
}

TEST(ReportReader, NamesTheFileRzRefusedForItsName) {
  ReportReader reader("", 0);
  reader.Take("rz waiting to receive.\rReceiving: a.txt\n\rBytes received:       4/      4   BPS:11110 \r\n"
              "\rReceiving: ../escape.txt\n\r\nrz:\tSecurity Violation\r\nrz: caught signal -1; exiting\n");
  reader.Finish();
  EXPECT_EQ(reader.Summary().refused, "../escape.txt");
  ReportReader fine("", 0);
  fine.Take("Receiving: a.txt\nBytes received: 4/ 4\n\nTransfer complete\n");
  fine.Finish();
  EXPECT_EQ(fine.Summary().refused, "");
}

// A file's closing line: its rate over its whole time only, never lrzsz's, and no time left.
TEST(ProgressLine, ClosingLineGivesTheWholeFilesRate) {
  struct ClosingCase {
    FileSeen file;
    double seconds;
    const char* line;
  };
  const std::vector<ClosingCase> cases = {
      {{"a.bin", 272000, 272000, 73968400}, 2.0, "a.bin: 272000 of 272000 bytes (100%), 136.0 kB/s"},
      {{"a.bin", 5000, 5000, 1442134}, 0.25, "a.bin: 5000 of 5000 bytes (100%), 20.0 kB/s"},
      // A file that ended short has no time left either.
      {{"a.bin", 1000, 4000, -1}, 1.0, "a.bin: 1000 of 4000 bytes (25%), 1.0 kB/s"},
      // Begun and ended at one look: no rate to tell.
      {{"a.bin", 5, 5, 8292}, 0, "a.bin: 5 of 5 bytes (100%)"},
      {{"a.bin", 700, 0, 8292}, 0.5, "a.bin: 700 bytes, 1.4 kB/s"},
  };
  for (const ClosingCase& c : cases) {
    EXPECT_EQ(ProgressLine(c.file, c.seconds, true), c.line);
  }
}

// The clock stamps a file's beginning and the last time its bytes moved, whatever record moved
// them, and a record still arriving shows the time it came.
TEST(ReportReader, StampsWhenEachFileBeganAndLastMoved) {
  ReportReader reader("", 0);
  reader.SetClock(1.5);
  reader.Take("Sending: a.bin\n");
  reader.SetClock(2.0);
  reader.Take("\rBytes Sent:   1024/   5000   BPS:1\r");
  reader.SetClock(3.25);
  reader.Take("Bytes Sent:   5000/   5000   BPS:2\r");
  EXPECT_EQ(reader.Current().began, 1.5);
  EXPECT_EQ(reader.Current().moved, 3.25);
  // The same count again, or a size alone, moves nothing.
  reader.SetClock(9.0);
  reader.Take("Bytes Sent:   5000/   5000   BPS:3\r");
  EXPECT_EQ(reader.Current().moved, 3.25);
  reader.Take("Bytes Sent:  5000   BPS:4     \nSending: b.bin\n");
  reader.SetClock(10.0);
  reader.Take("Bytes Sent:   40/ 100   BPS:5");
  EXPECT_EQ(reader.Current().began, 9.0);
  EXPECT_EQ(reader.Current().moved, 10.0) << "the update still arriving";
  reader.SetClock(11.0);
  reader.Finish();
  ASSERT_EQ(reader.Ended().size(), 2U);
  EXPECT_EQ(reader.Ended()[0].began, 1.5);
  EXPECT_EQ(reader.Ended()[0].moved, 3.25);
  EXPECT_EQ(reader.Ended()[1].began, 9.0);
  EXPECT_EQ(reader.Ended()[1].moved, 11.0) << "its last update, read at the end";
}


// A name the far end offered with a line's end in it is read whole as rz announces it, whatever
// it holds: it never passes for rz's words or counts, and the counts after it are the file's.
TEST(ReportReader, AnOfferedNameWithALinesEndIsReadWhole) {
  struct ExpectCase {
    const char* what;
    std::string offered;
    std::string report;
    std::string name;
    long long bytes;
    long long total;
  };
  const std::vector<ExpectCase> cases = {
      {"a line feed and words", "a\nDSZ: received 9 files",
       "Receiving: a\nDSZ: received 9 files\n\rBytes received:     500/    1000   BPS:100\r\n",
       "a\nDSZ: received 9 files", 500, 1000},
      {"a carriage return and a count", "x\rBytes received: 999/ 999",
       "Receiving: x\rBytes received: 999/ 999\n\rBytes received:      29/      29   BPS:1\r\n",
       "x\rBytes received: 999/ 999", 29, 29},
      {"a line feed at its end", "a\n", "Receiving: a\n\n\rBytes received:       3/       3   BPS:1\r\n", "a\n", 3,
       3},
      {"another file announced after all", "a\nX",
       "Receiving: a\n\rBytes received:       5/       5   BPS:1\r\n", "a", 5, 5},
  };
  for (const ExpectCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool byteByByte : {false, true}) {
      ReportReader reader("", 0);
      reader.ExpectName(c.offered);
      if (byteByByte) {
        for (const char b : c.report) reader.Take(std::string_view(&b, 1));
      } else {
        reader.Take(c.report);
      }
      reader.Finish();
      ASSERT_EQ(reader.Ended().size(), 1u) << byteByByte;
      EXPECT_EQ(reader.Ended()[0].name, c.name) << byteByByte;
      EXPECT_EQ(reader.Ended()[0].bytes, c.bytes) << byteByByte;
      EXPECT_EQ(reader.Ended()[0].total, c.total) << byteByByte;
      EXPECT_EQ(reader.Summary().said, "") << byteByByte;
    }
  }
}

}  // namespace
}  // namespace line
