// The transfer log's lines: their form, the files of a send and of a receive, and appending.

#include "drivers/transfer_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace drivers {
namespace {

// A time on 4 January 2027, always at 7 seconds; tm_year counts from 1900 and tm_mon from 0. The
// offset is in seconds east of UTC and does not shift the hour and minute given.
std::tm At(int hour, int minute, long offset) {
  std::tm local{};
  local.tm_year = 2027 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 4;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = 7;
  local.tm_gmtoff = offset;
  return local;
}

// The sign comes from the offset and the digits from its absolute value: -12600 seconds is 210
// minutes, so "-03:30", and 20700 is 345 minutes, so "+05:45".
TEST(IsoLocalTime, GivesTheOffsetWithItsSignAndMinutes) {
  EXPECT_EQ(IsoLocalTime(At(9, 5, 0)), "2027-01-04T09:05:07+00:00");
  EXPECT_EQ(IsoLocalTime(At(23, 59, 3600)), "2027-01-04T23:59:07+01:00");
  EXPECT_EQ(IsoLocalTime(At(0, 0, -(3 * 3600 + 30 * 60))), "2027-01-04T00:00:07-03:30");
  EXPECT_EQ(IsoLocalTime(At(12, 0, 5 * 3600 + 45 * 60)), "2027-01-04T12:00:07+05:45");
}

// The protocol and the time are the same for the whole table, so a case holds just the file, the
// device and the rest of the line.
struct LineCase {
  const char* what;
  LoggedFile file;
  std::string device;
  std::string line;  // after the time and its tab
};

TEST(LogLine, IsTabSeparatedWithTheNamesShown) {
  // Tabs between the fields stay tabs, while one inside a name or the device becomes \011, so a
  // reader can split the line on tabs. An empty name is written "-", and a backslash is doubled.
  const LineCase cases[] = {
      {"renamed", {"received", 1234, 2, "welcome.txt", "welcome.txt.1"}, "/dev/ttyS1",
       "received\tZmodem\t/dev/ttyS1\t1234 bytes\t2 s\twelcome.txt\twelcome.txt.1\n"},
      {"nothing kept", {"failed: no answer", 0, 60, "", ""}, "/dev/ttyUSB0",
       "failed: no answer\tZmodem\t/dev/ttyUSB0\t0 bytes\t60 s\t-\t-\n"},
      {"tab, line feed, escape", {"received", 5, 0, "a\tb\nc\033]2;x\007", "a\tb"}, "/dev/ttyS0",
       "received\tZmodem\t/dev/ttyS0\t5 bytes\t0 s\ta\\011b\\012c\\033]2;x\\007\ta\\011b\n"},
      {"wide and backslash", {"sent", 9, 1, "\xe2\x98\x95\\x", ""}, "/dev/tty\tS0",
       "sent\tZmodem\t/dev/tty\\011S0\t9 bytes\t1 s\t\xe2\x98\x95\\\\x\t-\n"},
  };
  for (const LineCase& c : cases)
    EXPECT_EQ(LogLine(At(9, 5, 0), "Zmodem", c.device, c.file), "2027-01-04T09:05:07+00:00\t" + c.line) << c.what;
}

// The seconds logged are moved less began, rounded; when neither is above 0 the file counts as not
// timed and gets the run's seconds. SentFiles and ReceivedFiles do not read total.
line::FileSeen Seen(const std::string& name, long long bytes, long long total, double began, double moved) {
  line::FileSeen file;
  file.name = name;
  file.bytes = bytes;
  file.total = total;
  file.began = began;
  file.moved = moved;
  return file;
}

// One string for the whole list, so a single comparison also checks the number of files and their
// order. Names go in raw, and an empty field shows as nothing between its bars.
std::string Said(const std::vector<LoggedFile>& files) {
  std::string text;
  for (const LoggedFile& file : files)
    text += file.outcome + "|" + std::to_string(file.bytes) + "|" + std::to_string(file.seconds) + "|" + file.name +
            "|" + file.kept + "\n";
  return text;
}

TEST(SentFiles, GiveEachNamedFileItsOutcome) {
  line::ReportSummary report;
  // The times give 2.6 - 0.5 = 2.1, logged as 2 s, and 9.0 - 2.6 = 6.4, logged as 6 s.
  report.files = {Seen("a.txt", 100, 100, 0.5, 2.6), Seen("b.txt", 40, 90, 2.6, 9.0)};
  // SentFiles compares names with lastFile to tell which file a failure belongs to: a.txt came
  // before it and stays "sent", while b.txt takes the failure.
  report.lastFile = report.files.back();
  report.declined = {Seen("c.txt", 0, 7, 9, 9)};
  report.declined[0].declined = true;
  // sz sends a file of a folder by its last component.
  const std::vector<std::string> files = {"sub/a.txt", "b.txt", "c.txt", "d.txt"};
  // d.txt is not in the report. In a run that ended well it is logged as sent with 0 bytes and the
  // run's 10 s; in the failed run below it was never begun, so it gets 0 s.
  EXPECT_EQ(Said(SentFiles(files, report, 10, "")),
            "sent|100|2|sub/a.txt|a.txt\n"
            "sent|40|6|b.txt|\n"
            "declined|0|0|c.txt|\n"
            "sent|0|10|d.txt|\n");
  EXPECT_EQ(Said(SentFiles(files, report, 10, "no answer")),
            "sent|100|2|sub/a.txt|a.txt\n"
            "failed: no answer|40|6|b.txt|\n"
            "declined|0|0|c.txt|\n"
            "failed: no answer|0|0|d.txt|\n");
}

// A name the report has whole is taken before one it has by the last component, wherever each
// is in the list; of one name twice, the first.
TEST(SentFiles, TakeTheWholeNameFirstAndTheFirstOfTwo) {
  line::ReportSummary report;
  // The sizes tell the entries apart: x/a.txt must give 7, and both y/a.txt, by its last
  // component, and a.txt must give 5. The second a.txt, with 9, must not appear, because emplace
  // keeps the first entry of a name.
  report.files = {Seen("a.txt", 5, 5, 0, 1), Seen("x/a.txt", 7, 7, 1, 3), Seen("a.txt", 9, 9, 3, 7)};
  report.lastFile = report.files.back();
  EXPECT_EQ(Said(SentFiles({"x/a.txt", "y/a.txt", "a.txt"}, report, 10, "")),
            "sent|7|2|x/a.txt|\n"
            "sent|5|1|y/a.txt|a.txt\n"
            "sent|5|1|a.txt|\n");
}

TEST(ReceivedFiles, GiveTheNameAsItCameAndAsItIsKept) {
  line::ReportSummary report;
  report.files = {Seen("sub/b.txt", 10, 10, 1, 2), Seen(".bashrc", 30, 50, 2, 5.4)};
  report.lastFile = report.files.back();
  line::Keeping keeping;
  // The first string is the name kept here and the last the name as it came, which is the one
  // looked up in the report. The file that is whole stays "received" though the run failed. As
  // .bashrc is also the report's last file, the failure is told on its own line and no further
  // line is added for it.
  keeping.files = {{"b.txt", 10, true, "b.txt", 0, "sub/b.txt"}, {"_bashrc.part", 30, false, "_bashrc.part", 0, ".bashrc"}};
  EXPECT_EQ(Said(ReceivedFiles(keeping, report, 6, "", "no answer for 60 s")),
            "received|10|1|sub/b.txt|b.txt\n"
            "failed: no answer for 60 s|30|3|.bashrc|_bashrc.part\n");
  // A start above 0 adds the "went on from" words to the outcome. The file began at 0 but moved at
  // 3, which is enough to count as timed, so it gets 3 s and not the run's 4.
  keeping.files = {{"big.iso", 900, true, "big.iso", 765952, "big.iso"}};
  report.files = {Seen("big.iso", 900, 900, 0, 3)};
  report.lastFile = report.files.back();
  EXPECT_EQ(Said(ReceivedFiles(keeping, report, 4, "", "")), "received, went on from byte 765952|900|3|big.iso|big.iso\n");
}

TEST(ReceivedFiles, SayTheFileThatCameToNothingAndTheNameRefused) {
  line::ReportSummary report;
  // The report names no file, so the name falls back to name0 and the time to the run's 2 s. With
  // name0 empty as well, the next check still expects a line, so that the failure is not lost.
  EXPECT_EQ(Said(ReceivedFiles({}, report, 2, "typed.bin", "no answer")), "failed: no answer|0|2|typed.bin|\n");
  EXPECT_EQ(Said(ReceivedFiles({}, report, 2, "", "no answer")), "failed: no answer|0|2||\n");
  report.files = {Seen("empty.bin", 0, 20, 1, 1)};
  report.lastFile = report.files.back();
  // This line comes from lastFile; report.files is used for looking names up and adds no line
  // itself. Its two times are equal, so the file took 0 s, not the run's 2.
  EXPECT_EQ(Said(ReceivedFiles({}, report, 2, "", "line gone")), "failed: line gone|0|0|empty.bin|\n");
  report.refused = "/etc/passwd";
  // The refused name is the failure's one line: lastFile still names empty.bin, but no second line
  // is written for it.
  EXPECT_EQ(Said(ReceivedFiles({}, report, 2, "", "name refused")), "failed: name refused|0|0|/etc/passwd|\n");
  EXPECT_EQ(Said(ReceivedFiles({}, {}, 2, "", "")), "");
}

// GoogleTest builds a new fixture for each test, so said_ starts empty and the folder is a fresh
// one. The transfer has two files, which lets the tests tell a message for the whole transfer from
// one for each file.
class Appending : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's name over the X's, so the pattern must be an array that can be
    // changed.
    char pattern[] = "/tmp/vkar-log-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> said_;
  std::string dir_;
  std::function<void(const std::string&)> say_ = [this](const std::string& text) { said_.push_back(text); };
  LoggedTransfer transfer_{"Xmodem", "/dev/ttyS1", {{"sent", 1, 1, "a", ""}, {"sent", 2, 1, "b", ""}}};
};

TEST_F(Appending, MakesTheFoldersAndAddsALineAFile) {
  const std::string path = dir_ + "/new/folders/transfers.log";
  AppendToLog(path, transfer_, say_);
  // The second call finds the folders already there, which MakeFoldersOf accepts, and must add to
  // the log without emptying it.
  AppendToLog(path, transfer_, say_);
  EXPECT_TRUE(said_.empty());
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  // The time is cut off up to the first tab, as it differs from run to run.
  for (std::string line; std::getline(text, line);) lines.push_back(line.substr(line.find('\t') + 1));
  const std::string a = "sent\tXmodem\t/dev/ttyS1\t1 bytes\t1 s\ta\t-";
  const std::string b = "sent\tXmodem\t/dev/ttyS1\t2 bytes\t1 s\tb\t-";
  EXPECT_EQ(lines, (std::vector<std::string>{a, b, a, b}));
  struct stat info {};
  ASSERT_EQ(stat((dir_ + "/new").c_str(), &info), 0);
  // The mode is checked on the outer of the two folders made, so folders on the way to the log are
  // the owner's alone too.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Appending, SaysOnceWhatCannotBeWritten) {
  const std::string link = dir_ + "/link.log";
  // The link's target does not exist. Opening with O_CREAT would make it if the link were
  // followed; O_NOFOLLOW makes the open fail with ELOOP instead, and the last check on the target
  // shows that nothing was made.
  std::filesystem::create_symlink(dir_ + "/elsewhere", link);
  AppendToLog(link, transfer_, say_);
  // There is one message for two files, because AppendToLog returns before its loop when the log
  // cannot be opened.
  EXPECT_EQ(said_, (std::vector<std::string>{"the transfer log " + link +
                                             " cannot be written (it is a symbolic link); this transfer is not in it"}));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere"));
  said_.clear();
  // An empty path means no log is wanted, so nothing is said either.
  AppendToLog("", transfer_, say_);
  EXPECT_TRUE(said_.empty());
}

TEST(LogPath, FollowsVkarLogThenTheStateFolderThenHome) {
  struct Case {
    const char* log;
    const char* state;
    const char* home;
    std::string path;
  };
  // nullptr stands for a variable that is unset and "" for one set to nothing. An empty VKAR_LOG
  // is returned as it is and turns the log off even with the other two set. "relative" does not
  // begin with a slash, so HOME is used instead.
  const Case cases[] = {
      {"/x/my.log", "/s", "/h", "/x/my.log"},
      {"", "/s", "/h", ""},
      {nullptr, "/s", "/h", "/s/vkar/transfers.log"},
      {nullptr, "relative", "/h", "/h/.local/state/vkar/transfers.log"},
      {nullptr, nullptr, "/h", "/h/.local/state/vkar/transfers.log"},
      {nullptr, nullptr, nullptr, ""},
  };
  const auto put = [](const char* name, const char* value) {
    if (value == nullptr)
      unsetenv(name);
    else
      setenv(name, value, 1);
  };
  const char* home = std::getenv("HOME");
  // The text is copied because setenv and unsetenv in the loop may invalidate the pointer from
  // getenv. Afterwards home serves only to tell whether HOME was set at all.
  const std::string savedHome = home != nullptr ? home : "";
  for (const Case& c : cases) {
    put("VKAR_LOG", c.log);
    put("XDG_STATE_HOME", c.state);
    put("HOME", c.home);
    EXPECT_EQ(LogPath(), c.path) << (c.log ? c.log : "-") << " " << (c.state ? c.state : "-");
  }
  put("VKAR_LOG", nullptr);
  put("XDG_STATE_HOME", nullptr);
  put("HOME", home != nullptr ? savedHome.c_str() : nullptr);
}

}  // namespace
}  // namespace drivers
