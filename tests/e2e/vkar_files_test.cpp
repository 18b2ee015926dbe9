// The files of build/vkar on a disk shared with others: whatever stands where vkar.cnf, send.bat
// or rec.bat belongs never makes the program hang, a command file is created anew (a link is
// replaced, never written through), and a full disk leaves the earlier file whole and nothing
// else behind.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::Milliseconds;

using e2e::kNotice;
using e2e::Screen;

int RowWith(const e2e::PtySession& vkar, const std::string& text) {
  for (int row = 1; row <= 25; ++row)
    if (vkar.RowText(row).find(text) != std::string::npos) return row;
  return 0;
}

// The error notice with its number, wherever it begins; then the key that ends the program.
void ExpectErrorNoticeAndEnd(e2e::PtySession& vkar, int error) {
  const std::string number = "The Error's Number is: " + std::to_string(error) + " ";
  ASSERT_TRUE(vkar.WaitUntil([&] { return RowWith(vkar, number) > 0; }, e2e::kSlowTimeout)) << Screen(vkar);
  EXPECT_EQ(vkar.RawOutput().find("TRANSFER COMPLETE"), std::string::npos);
  vkar.SendKeys("x");
  e2e::ExpectExitZero(vkar);
}

// The names in the run's directory.
std::set<std::string> Entries(const e2e::VkarRun& run) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(run.Dir()))
    names.insert(entry.path().filename().string());
  return names;
}

// Everything the program may leave in the run's directory; anything else (a temporary file)
// must not be there.
void ExpectOnly(const e2e::VkarRun& run, std::set<std::string> allowed) {
  for (const char* always : {"vkar.cnf", "bin", "sound.log"}) allowed.insert(always);
  for (const std::string& name : Entries(run)) EXPECT_TRUE(allowed.count(name) == 1) << "left behind: " << name;
}

bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);  // the socket's name stays on the disk
  return bound;
}

// ---------------------------------------------------------------------------------------------
// No file where a file belongs: a FIFO would hold the open until someone came to its other end
// (the screen blank, no key working, for good); a socket cannot be opened at all. Both are
// refused as access denied, at once; what stands there is left as it was.

struct NoFileCase {
  const char* name;
  const char* file;
  bool socket;       // a socket; otherwise a FIFO
  const char* keys;  // null: the start-up itself meets it
};
void PrintTo(const NoFileCase& c, std::ostream* os) { *os << c.name; }

const NoFileCase kNoFiles[] = {
    {"FifoConfiguration", "vkar.cnf", false, nullptr},
    {"SocketConfiguration", "vkar.cnf", true, nullptr},
    {"FifoSendBat", "send.bat", false, "uz\ra.zip\r"},
    {"FifoRecBat", "rec.bat", false, "dz\r"},
    {"FifoRecBatMegalink", "rec.bat", false, "dm\r2400\r"},
    {"SocketSendBat", "send.bat", true, "um\r2400\ra.zip\r"},
};

class NoFile : public testing::TestWithParam<NoFileCase> {};

TEST_P(NoFile, IsRefusedWithError75AndNeverWaitedFor) {
  const NoFileCase& c = GetParam();
  e2e::VkarRun run;
  if (std::string(c.file) != "vkar.cnf") run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  for (const char* name : {"DSZ", "MLINK"}) run.AddRecordingProgram(name);
  if (c.socket) {
    ASSERT_TRUE(MakeSocket(run.PathOf(c.file)));
  } else {
    ASSERT_EQ(mkfifo(run.PathOf(c.file).c_str(), 0666), 0);
  }
  e2e::PtySession& vkar = run.Start();
  if (c.keys != nullptr) {
    ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
    vkar.SendKeys(c.keys);
  }
  ExpectErrorNoticeAndEnd(vkar, 75);
  struct stat info {};
  ASSERT_EQ(lstat(run.PathOf(c.file).c_str(), &info), 0);
  EXPECT_TRUE(c.socket ? S_ISSOCK(info.st_mode) : S_ISFIFO(info.st_mode)) << "left as it was";
  EXPECT_FALSE(run.Exists("DSZ.args"));
  EXPECT_FALSE(run.Exists("MLINK.args"));
  ExpectOnly(run, {c.file});
}

INSTANTIATE_TEST_SUITE_P(Kinds, NoFile, testing::ValuesIn(kNoFiles),
                         [](const testing::TestParamInfo<NoFileCase>& p) { return p.param.name; });

// A character device is read as DOS read its devices: endless zeros as vkar.cnf are read until
// the item is too long, not refused at the open.
TEST(DeviceAsConfiguration, IsReadAsFarAsTheReadingRulesGo) {
  e2e::VkarRun run;
  ASSERT_EQ(symlink("/dev/zero", run.PathOf("vkar.cnf").c_str()), 0);
  e2e::PtySession& vkar = run.Start();
  // 255 zeros are the first item, a port of 0.
  ASSERT_TRUE(vkar.WaitUntil([&] { return RowWith(vkar, "COM PORTS 1-4 ARE SUPPORTED, BUT PORT  0  IS NOT.") > 0; },
                             e2e::kSlowTimeout))
      << Screen(vkar);
  e2e::ExpectExitZero(vkar);
}

// ---------------------------------------------------------------------------------------------
// The command file is created anew: a link of its name is replaced, and what it pointed to is
// left alone; nothing but the command file is left in the directory.

struct LinkCase {
  const char* name;
  bool symbolic;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

const LinkCase kLinks[] = {{"SymbolicLink", true}, {"HardLink", false}};

class LinkNamedSendBat : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkNamedSendBat, IsReplacedNotWrittenThrough) {
  const LinkCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("DSZ");
  run.WriteFile("target.txt", "someone else's file\n");
  if (c.symbolic) {
    ASSERT_EQ(symlink(run.PathOf("target.txt").c_str(), run.PathOf("send.bat").c_str()), 0);
  } else {
    ASSERT_EQ(link(run.PathOf("target.txt").c_str(), run.PathOf("send.bat").c_str()), 0);
  }
  e2e::PtySession& vkar = run.Start();
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("uz\ra.zip b.zip\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  EXPECT_EQ(run.ReadFile("target.txt"), "someone else's file\n");
  EXPECT_EQ(run.ReadFile("send.bat"), "DSZ port 2 sz a.zip b.zip\r\n");
  struct stat info {};
  ASSERT_EQ(lstat(run.PathOf("send.bat").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_nlink, 1u);
  EXPECT_EQ(run.ReadFile("DSZ.args"), "port\n2\nsz\na.zip\nb.zip\n");
  ExpectOnly(run, {"send.bat", "target.txt", "DSZ.args"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinkNamedSendBat, testing::ValuesIn(kLinks),
                         [](const testing::TestParamInfo<LinkCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// A full disk while the command file is written (here the file-size limit, which the host
// reports the same way): error 61, the earlier command file whole, nothing else left behind.

struct FullDiskCase {
  const char* name;
  const char* keys;
  const char* file;
  int firstRow;
};
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

const FullDiskCase kFullDisks[] = {
    {"ZmodemSend", "uz\ra.zip\r", "send.bat", 7},
    {"MegalinkReceive", "dm\r2400\r", "rec.bat", 7},
    {"ZmodemReceive", "dz\r", "rec.bat", 6},
};

class FullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, Is61AndTheEarlierFileStaysWhole) {
  const FullDiskCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  for (const char* name : {"DSZ", "MLINK"}) run.AddRecordingProgram(name);
  run.WriteFile(c.file, "the earlier line\r\n");
  e2e::SessionOptions options;
  // Shorter than any command line, and not 0: a sanitizer's runtime writes a file of its own at
  // the start, and the start must get that far.
  options.fileSizeLimit = 8;
  e2e::PtySession& vkar = run.Start(options);
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys(c.keys);
  ASSERT_TRUE(vkar.WaitForText(c.firstRow + 2, 1, "The Error's Number is: 61 ")) << Screen(vkar);
  EXPECT_EQ(run.ReadFile(c.file), "the earlier line\r\n");
  EXPECT_FALSE(run.Exists("DSZ.args"));
  EXPECT_FALSE(run.Exists("MLINK.args"));
  ExpectOnly(run, {c.file});
  vkar.SendKeys("x");
  e2e::ExpectExitZero(vkar);
}

INSTANTIATE_TEST_SUITE_P(Launchers, FullDisk, testing::ValuesIn(kFullDisks),
                         [](const testing::TestParamInfo<FullDiskCase>& p) { return p.param.name; });

// A new command file gets the modes of any new file, 0666 less the umask, whatever the earlier
// one had.
TEST(NewCommandFile, HasTheModesOfANewFile) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("DSZ");
  run.WriteFile("rec.bat", "old\r\n");
  ASSERT_EQ(chmod(run.PathOf("rec.bat").c_str(), 0666), 0);
  const mode_t saved = umask(027);
  e2e::PtySession& vkar = run.Start();
  umask(saved);
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  struct stat info {};
  ASSERT_EQ(stat(run.PathOf("rec.bat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(run.ReadFile("rec.bat"), "DSZ port 2 rz\r\n");
}

}  // namespace
