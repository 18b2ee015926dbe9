#include "platform/host/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "platform/testing/temp_dir_fixture.h"

namespace platform {
namespace {

// A fresh directory for each test, and the count of the process's open descriptors.
class FilesTest : public TempDirTest {
 protected:
  FilesTest() : TempDirTest("vkar-files-") {}

  static int CountOpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++count;
    return count;
  }
};

TEST(ErrorNumberForErrnoTest, MapsHostFailuresToTheProgramsNumbers) {
  struct Case {
    int err;
    int expected;
  };
  const Case cases[] = {
      {ENOENT, vkar::kFileNotFound},  {ENOTDIR, vkar::kPathNotFound}, {EMFILE, vkar::kTooManyFiles},
      {ENFILE, vkar::kTooManyFiles},  {EACCES, vkar::kAccessDenied},  {EPERM, vkar::kAccessDenied},
      {EISDIR, vkar::kAccessDenied},  {ENOSPC, vkar::kDiskFull},      {EFBIG, vkar::kDiskFull},
      {EDQUOT, vkar::kDiskFull},      {EROFS, vkar::kWriteProtected}, {EIO, vkar::kDeviceFailure},
      {ENOMEM, vkar::kOutOfMemory},   {E2BIG, vkar::kOutOfMemory},    {EBADF, vkar::kOtherRefusal},
      {EINVAL, vkar::kOtherRefusal},  {EEXIST, vkar::kOtherRefusal},  {EXDEV, vkar::kOtherRefusal},
      {ELOOP, vkar::kOtherRefusal},   {0, vkar::kOtherRefusal},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorNumberForErrno(c.err), c.expected) << "errno " << c.err;
}

TEST_F(FilesTest, MissingIsAMissingDirectoryOnlyWhenTheDirectoryPartIsMissing) {
  ASSERT_EQ(mkdir("sub", 0777), 0);
  WriteBytes("plain", "x");
  struct Case {
    int err;
    const char* path;
    int expected;
  };
  const Case cases[] = {
      {ENOENT, "vkar.cnf", vkar::kFileNotFound},
      {ENOENT, "sub/vkar.cnf", vkar::kFileNotFound},
      {ENOENT, "nodir/vkar.cnf", vkar::kPathNotFound},
      {ENOENT, "sub/nodir/vkar.cnf", vkar::kPathNotFound},
      {ENOENT, "plain/vkar.cnf", vkar::kPathNotFound},
      {ENOENT, "/vkar-no-such-file", vkar::kFileNotFound},
      {EACCES, "nodir/vkar.cnf", vkar::kAccessDenied},
      {ENOSPC, "nodir/send.bat", vkar::kDiskFull},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorNumberForPath(c.err, c.path), c.expected) << c.path << " errno " << c.err;
}

TEST_F(FilesTest, CreateWriteCloseGivesExactlyTheBytesWritten) {
  OutputFile file;
  ASSERT_EQ(file.Create("send.bat"), 0);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Write("MLINK PORT 2 SPEED 2400 SM "), 0);
  EXPECT_EQ(file.Write(""), 0);
  EXPECT_EQ(file.Write(std::string_view("a.zip\0b.zip\x1a\r\n", 15)), 0);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadBytes("send.bat"),
            std::string("MLINK PORT 2 SPEED 2400 SM a.zip\0b.zip\x1a\r\n", 42));
}

TEST_F(FilesTest, CreateEmptiesAnExistingFile) {
  WriteBytes("rec.bat", "MLINK PORT 2 SPEED 2400 RM and a much longer earlier line\r\n");
  OutputFile file;
  ASSERT_EQ(file.Create("rec.bat"), 0);
  ASSERT_EQ(file.Write("DSZ port 2 rz\r\n"), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadBytes("rec.bat"), "DSZ port 2 rz\r\n");

  ASSERT_EQ(file.Create("rec.bat"), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadBytes("rec.bat"), "");
}

TEST_F(FilesTest, CreatedFileHasReadWriteForAllLessTheUmask) {
  struct Case {
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {{0, 0666}, {022, 0644}, {077, 0600}};
  for (const Case& c : cases) {
    const mode_t saved = umask(c.umask);
    OutputFile file;
    const int error = file.Create("send.bat");
    umask(saved);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(file.Close(), 0);
    struct stat info {};
    ASSERT_EQ(stat("send.bat", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected) << "umask " << c.umask;
    ASSERT_EQ(unlink("send.bat"), 0);
  }
}

// The names in the test's directory.
std::vector<std::string> Entries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs step in a child whose files may grow to limit bytes (the file-size limit, which the host
// reports as the full disk it is for the program); returns what step returned.
int WithFileSizeLimit(rlim_t limit, int (*step)()) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(255);
    _exit(step());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(FilesTest, FullDiskIs61AndLeavesTheEarlierFileWholeAndNothingElse) {
  WriteBytes("send.bat", "the earlier line\r\n");
  struct Case {
    rlim_t limit;
    int (*step)();
  };
  const Case cases[] = {
      // Nothing fits, and a few bytes fit: the write that cannot go on says why.
      {0, [] {
         OutputFile file;
         if (const int error = file.Create("send.bat"); error != 0) return 100 + error;
         return file.Write("DSZ port 2 sz a.zip\r\n");
       }},
      {4, [] {
         OutputFile file;
         if (const int error = file.Create("send.bat"); error != 0) return 100 + error;
         return file.Write("DSZ port 2 sz a.zip\r\n");
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithFileSizeLimit(c.limit, c.step), vkar::kDiskFull) << "limit " << c.limit;
    EXPECT_EQ(ReadBytes("send.bat"), "the earlier line\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"send.bat"}) << "limit " << c.limit;
  }
}

TEST_F(FilesTest, ALinkOfTheNameIsReplacedNotWrittenThrough) {
  WriteBytes("target", "someone else's\n");
  ASSERT_EQ(symlink("target", "send.bat"), 0);
  ASSERT_EQ(link("target", "rec.bat"), 0);
  ASSERT_EQ(symlink("/dev/full", "full.bat"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling.bat"), 0);
  for (const char* name : {"send.bat", "rec.bat", "full.bat", "dangling.bat"}) {
    OutputFile file;
    ASSERT_EQ(file.Create(name), 0) << name;
    ASSERT_EQ(file.Write("DSZ port 2 rz\r\n"), 0) << name;
    ASSERT_EQ(file.Close(), 0) << name;
    struct stat info {};
    ASSERT_EQ(lstat(name, &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(info.st_nlink, 1u) << name;
    EXPECT_EQ(ReadBytes(name), "DSZ port 2 rz\r\n") << name;
  }
  EXPECT_EQ(ReadBytes("target"), "someone else's\n");
  EXPECT_FALSE(std::filesystem::exists("nowhere"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dangling.bat", "full.bat", "rec.bat", "send.bat", "target"}));
}

TEST_F(FilesTest, NoFileWhereAFileBelongsIsAccessDeniedAtOnce) {
  ASSERT_EQ(mkfifo("vkar.cnf", 0666), 0);
  ASSERT_EQ(mkfifo("send.bat", 0666), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "rec.bat");
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(symlink("send.bat", "link.cnf"), 0);
  const int before = CountOpenDescriptors();
  // The open of a FIFO would wait for its other end, here for good: nobody comes.
  for (const char* name : {"vkar.cnf", "send.bat", "rec.bat", "link.cnf"}) {
    InputFile input;
    EXPECT_EQ(input.Open(name), vkar::kAccessDenied) << name;
    EXPECT_FALSE(input.IsOpen());
  }
  for (const char* name : {"send.bat", "rec.bat"}) {
    OutputFile output;
    EXPECT_EQ(output.Create(name), vkar::kAccessDenied) << name;
    EXPECT_FALSE(output.IsOpen());
  }
  EXPECT_EQ(CountOpenDescriptors(), before);
  close(listener);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.cnf", "rec.bat", "send.bat", "vkar.cnf"}));
}

TEST_F(FilesTest, ACharacterDeviceIsReadAsAFileIs) {
  ASSERT_EQ(symlink("/dev/zero", "vkar.cnf"), 0);
  InputFile file;
  ASSERT_EQ(file.Open("vkar.cnf"), 0);
  std::uint8_t buffer[300];
  std::fill(std::begin(buffer), std::end(buffer), 0xff);
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 300);
  EXPECT_EQ(std::count(std::begin(buffer), std::end(buffer), 0), 300);
}

TEST_F(FilesTest, AReadOpenOfAFifoWithAWriterIsAccessDeniedToo) {
  ASSERT_EQ(mkfifo("vkar.cnf", 0666), 0);
  const int writer = open("vkar.cnf", O_RDWR | O_NONBLOCK);  // both ends, so that it opens now
  ASSERT_GE(writer, 0);
  InputFile file;
  EXPECT_EQ(file.Open("vkar.cnf"), vkar::kAccessDenied);
  close(writer);
}

TEST_F(FilesTest, DirectoryOfTheNameIsAccessDeniedAndLeaksNoDescriptor) {
  ASSERT_EQ(mkdir("send.bat", 0777), 0);
  ASSERT_EQ(mkdir("vkar.cnf", 0777), 0);
  const int before = CountOpenDescriptors();
  OutputFile output;
  EXPECT_EQ(output.Create("send.bat"), vkar::kAccessDenied);
  EXPECT_FALSE(output.IsOpen());
  InputFile input;
  EXPECT_EQ(input.Open("vkar.cnf"), vkar::kAccessDenied);
  EXPECT_FALSE(input.IsOpen());
  EXPECT_EQ(CountOpenDescriptors(), before);
}

TEST_F(FilesTest, ReadOnlyFileIsAccessDeniedAtTheCreateAndKeepsItsContent) {
  WriteBytes("send.bat", "old line\r\n");
  ASSERT_EQ(chmod("send.bat", 0444), 0);
  ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);  // the ordinary user must reach the file
  const int result = AsOrdinaryUser([] {
    OutputFile file;
    return file.Create("send.bat");
  });
  if (result == -1) GTEST_SKIP() << "running as root and cannot become an ordinary user";
  EXPECT_EQ(result, vkar::kAccessDenied);
  EXPECT_EQ(ReadBytes("send.bat"), "old line\r\n");
}

TEST_F(FilesTest, MissingFileAndMissingDirectory) {
  WriteBytes("plain", "x");
  InputFile input;
  EXPECT_EQ(input.Open("vkar.cnf"), vkar::kFileNotFound);
  EXPECT_EQ(input.Open("nodir/vkar.cnf"), vkar::kPathNotFound);
  EXPECT_EQ(input.Open("plain/vkar.cnf"), vkar::kPathNotFound);
  OutputFile output;
  EXPECT_EQ(output.Create("nodir/send.bat"), vkar::kPathNotFound);
  EXPECT_EQ(output.Create("plain/send.bat"), vkar::kPathNotFound);
  EXPECT_FALSE(input.IsOpen());
  EXPECT_FALSE(output.IsOpen());
}

TEST_F(FilesTest, ReadGivesTheBytesInPiecesThenTheEnd) {
  WriteBytes("vkar.cnf", std::string("2\r\nYES\r\n\x1a\xff", 10));
  InputFile file;
  ASSERT_EQ(file.Open("vkar.cnf"), 0);
  std::string got;
  std::uint8_t buffer[3];
  for (int reads = 0; reads < 10; ++reads) {
    const long count = file.Read(buffer, sizeof buffer);
    ASSERT_GE(count, 0);
    if (count == 0) break;
    EXPECT_LE(count, 3);
    got.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
  }
  EXPECT_EQ(got, std::string("2\r\nYES\r\n\x1a\xff", 10));
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_LT(file.Read(buffer, sizeof buffer), 0);
}

TEST_F(FilesTest, CloseAllFilesClosesEveryOpenFileAndTheirOwnersKnowIt) {
  WriteBytes("vkar.cnf", "2\r\nYES\r\n");
  const int before = CountOpenDescriptors();
  int other = -1;
  {
    InputFile first;
    OutputFile second;
    InputFile third;
    ASSERT_EQ(first.Open("vkar.cnf"), 0);
    ASSERT_EQ(second.Create("send.bat"), 0);
    ASSERT_EQ(third.Open("vkar.cnf"), 0);
    second.Close();  // out of the middle of the list
    ASSERT_EQ(second.Create("rec.bat"), 0);
    EXPECT_EQ(CountOpenDescriptors(), before + 3);

    CloseAllFiles();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_FALSE(third.IsOpen());
    EXPECT_EQ(CountOpenDescriptors(), before);
    EXPECT_EQ(second.Close(), 0);

    // The freed descriptors go to someone else; the owners going away afterwards must not close
    // what is no longer theirs.
    other = open("vkar.cnf", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
  }
  EXPECT_NE(fcntl(other, F_GETFD), -1);
  close(other);
  EXPECT_EQ(CountOpenDescriptors(), before);
}

// A file not closed was not finished (its writer was abandoned by an error): the earlier file
// stays, and the unfinished one is gone with its descriptor, whoever closes it.
TEST_F(FilesTest, OwnerGoingAwayBeforeTheCloseLeavesTheEarlierFileAndNothingElse) {
  WriteBytes("send.bat", "the earlier line\r\n");
  const int before = CountOpenDescriptors();
  {
    OutputFile file;
    ASSERT_EQ(file.Create("send.bat"), 0);
    ASSERT_EQ(file.Write("MLINK PORT"), 0);
    EXPECT_EQ(Entries().size(), 2u) << "the new file is under way beside the earlier one";
  }
  EXPECT_EQ(CountOpenDescriptors(), before);
  EXPECT_EQ(ReadBytes("send.bat"), "the earlier line\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"send.bat"});
  {
    OutputFile file;
    ASSERT_EQ(file.Create("rec.bat"), 0);
    ASSERT_EQ(file.Write("DSZ"), 0);
    CloseAllFiles();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Close(), 0);
  }
  EXPECT_EQ(CountOpenDescriptors(), before);
  EXPECT_EQ(Entries(), std::vector<std::string>{"send.bat"});
  CloseAllFiles();  // nothing left to close, and nothing dangling to trip over
  EXPECT_EQ(CountOpenDescriptors(), before);
}

// What an ending signal's handler removes: the new file while it has no name yet, and nothing
// once it has taken its name or been abandoned.
TEST_F(FilesTest, TheUnfinishedFileIsRemovedOnlyUntilItTakesItsName) {
  WriteBytes("send.bat", "the earlier line\r\n");
  RemoveUnfinishedFile();  // nothing under way
  EXPECT_EQ(Entries(), std::vector<std::string>{"send.bat"});
  {
    OutputFile file;
    ASSERT_EQ(file.Create("send.bat"), 0);
    ASSERT_EQ(file.Write("MLINK PORT\r\n"), 0);
    ASSERT_EQ(Entries().size(), 2u);
    RemoveUnfinishedFile();
    EXPECT_EQ(Entries(), std::vector<std::string>{"send.bat"}) << "the new file is gone";
    EXPECT_EQ(ReadBytes("send.bat"), "the earlier line\r\n");
  }
  OutputFile file;
  ASSERT_EQ(file.Create("send.bat"), 0);
  ASSERT_EQ(file.Write("DSZ PORT\r\n"), 0);
  ASSERT_EQ(file.Close(), 0);
  RemoveUnfinishedFile();
  EXPECT_EQ(Entries(), std::vector<std::string>{"send.bat"});
  EXPECT_EQ(ReadBytes("send.bat"), "DSZ PORT\r\n") << "the finished file stays";
}

TEST_F(FilesTest, OpeningAgainClosesTheEarlierFile) {
  WriteBytes("vkar.cnf", "2\r\nYES\r\n");
  const int before = CountOpenDescriptors();
  InputFile file;
  ASSERT_EQ(file.Open("vkar.cnf"), 0);
  ASSERT_EQ(file.Open("vkar.cnf"), 0);
  EXPECT_EQ(CountOpenDescriptors(), before + 1);
  EXPECT_EQ(file.Open("missing"), vkar::kFileNotFound);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(CountOpenDescriptors(), before);
}

class FindFileIgnoringCaseTest : public FilesTest {};

TEST_F(FindFileIgnoringCaseTest, ExactFirstThenTheFirstOtherCaseInByteOrder) {
  struct Case {
    std::vector<const char*> files;
    std::vector<const char*> directories;
    const char* expected;
  };
  const Case cases[] = {
      {{}, {}, "vkar.cnf"},
      {{"vkar.cnf"}, {}, "vkar.cnf"},
      // The exact name wins although VKAR.CNF comes first in byte order.
      {{"VKAR.CNF", "vkar.cnf"}, {}, "vkar.cnf"},
      {{"VKAR.CNF"}, {}, "VKAR.CNF"},
      {{"Vkar.Cnf"}, {}, "Vkar.Cnf"},
      {{"vKAR.cnf", "Vkar.Cnf", "VKAR.CNF"}, {}, "VKAR.CNF"},
      {{"vkar.cnF", "vkaR.cnf"}, {}, "vkaR.cnf"},
      // Near misses are no candidates.
      {{"vkar.cnf.bak", "xvkar.cnf", "vkar.cn", "vkar_cnf", "VKAR.CNF~"}, {}, "vkar.cnf"},
      // Every entry of the name counts; opening a directory then fails as it would.
      {{}, {"VKAR.CNF"}, "VKAR.CNF"},
      {{"Vkar.cnf"}, {"VKAR.CNF"}, "VKAR.CNF"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string sub = "case" + std::to_string(index++);
    ASSERT_EQ(mkdir(sub.c_str(), 0777), 0);
    ASSERT_EQ(chdir(sub.c_str()), 0);
    for (const char* name : c.files) WriteBytes(name, "2\r\nYES\r\n");
    for (const char* name : c.directories) ASSERT_EQ(mkdir(name, 0777), 0);
    EXPECT_EQ(FindFileIgnoringCase("vkar.cnf"), c.expected) << sub;
    ASSERT_EQ(chdir(".."), 0);
  }
}

TEST_F(FindFileIgnoringCaseTest, FoundNameOpensTheFile) {
  WriteBytes("VKAR.CNF", "3\r\nNO\r\n");
  InputFile file;
  ASSERT_EQ(file.Open(FindFileIgnoringCase("vkar.cnf")), 0);
  std::uint8_t buffer[16];
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 7);
  EXPECT_EQ(buffer[0], '3');
}

TEST_F(FindFileIgnoringCaseTest, OnlyTheLettersFold) {
  // Bytes outside A to Z are compared as they are: no locale decides what matches.
  WriteBytes("VKAR\xC3\x89.CNF", "x");
  WriteBytes("vkar\xC3\xA9.cnf", "x");
  EXPECT_EQ(FindFileIgnoringCase("vkar\xC3\xA9.CNF"), "vkar\xC3\xA9.cnf");
  EXPECT_EQ(FindFileIgnoringCase("vkar@.cnf"), "vkar@.cnf");
  WriteBytes("vkar`.cnf", "x");  // '`' is '@' + 32 but no letter
  EXPECT_EQ(FindFileIgnoringCase("vkar@.cnf"), "vkar@.cnf");
}

}  // namespace
}  // namespace platform
