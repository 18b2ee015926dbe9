#include "platform/host/command_processor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "platform/host/files.h"
#include "platform/testing/program_dir_fixture.h"

namespace platform {
namespace {

using Words = std::vector<std::string>;
using Runs = std::vector<Words>;

// The one word of a text that holds no blank within: the text without its blanks around.
std::string TrimmedWord(std::string text) {
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t") + 1);
  return text;
}

class CommandTest : public ProgramDirTest {
 protected:
  CommandTest() : ProgramDirTest("vkar-command-") {}
  static void RunAll(const CommandPlan& plan) {
    ASSERT_EQ(plan.errorNumber, 0);
    for (const auto& argv : plan.runs) ASSERT_EQ(RunAndWait(argv).errorNumber, 0);
  }
};

TEST_F(CommandTest, ComspecIsTheProcessorWithSlashCAndTheTextUnchanged) {
  WriteBytes("send.bat", "DSZ port 2 sz a.zip\r\n");
  struct Case {
    const char* comspec;
    const char* text;
    const char* processor;
  };
  const Case cases[] = {
      {"C:\\COMMAND.COM", "send.bat", "C:\\COMMAND.COM"},
      {"   /usr/bin/command", "Send.Bat", "/usr/bin/command"},
      {"\t /usr/bin/command  ", "  wxterm ", "/usr/bin/command  "},
      {" x", "", "x"},
  };
  for (const Case& c : cases) {
    const CommandPlan plan = PlanCommand(c.text, c.comspec);
    EXPECT_EQ(plan.errorNumber, 0);
    EXPECT_EQ(plan.runs, (Runs{{c.processor, "/C", c.text}})) << c.comspec;
  }
  EXPECT_EQ(ReadBytes("send.bat"), "DSZ port 2 sz a.zip\r\n");
}

TEST_F(CommandTest, WithoutComspecAPlainTextRunsAsItsWords) {
  WriteBytes("notes.txt", "x\r\n");
  WriteBytes("bat", "x\r\n");
  ASSERT_EQ(mkdir("dir.bat", 0777), 0);
  ASSERT_EQ(symlink("missing-target.bat", "dangling.bat"), 0);
  const char* const blankComspecs[] = {nullptr, "", "   ", " \t "};
  // None of these names a batch file of the directory: no file, not a .bat, a directory, a
  // link to nothing, a path.
  const char* const texts[] = {"wxterm",  "send.bat",     " rec.bat ",    "notes.txt", "bat",
                               "dir.bat", "dangling.bat", "sub/send.bat", ".bat"};
  for (const char* comspec : blankComspecs)
    for (const char* text : texts) {
      const CommandPlan plan = PlanCommand(text, comspec);
      EXPECT_EQ(plan.errorNumber, 0);
      EXPECT_EQ(plan.runs, (Runs{{TrimmedWord(text)}}))
          << "text '" << text << "' comspec '" << (comspec ? comspec : "(unset)") << "'";
    }
}

TEST_F(CommandTest, BatchFileIsReadLineByLineWithoutItsLineEnds) {
  struct Case {
    const char* label;
    std::string bytes;
    Runs runs;
  };
  const Words rz = {"DSZ", "port", "2", "rz"};
  const Case cases[] = {
      {"CR LF", "DSZ port 2 rz\r\n", {rz}},
      {"LF", "DSZ port 2 rz\n", {rz}},
      {"no line end", "DSZ port 2 rz", {rz}},
      {"lone CR at the end", "DSZ port 2 rz\r", {rz}},
      {"several",
       "MLINK PORT 2 SPEED 2400 RM\r\nDSZ port 2 rz\nwxterm\r\n",
       {{"MLINK", "PORT", "2", "SPEED", "2400", "RM"}, rz, {"wxterm"}}},
      {"empty lines",
       "\r\n\nDSZ port 2 rz\r\n\r\n\n\r\nwxterm\r\n\r\n",
       {rz, {"wxterm"}}},
      {"Ctrl-Z ends the file", "DSZ port 2 rz\r\n\x1awxterm\r\n", {rz}},
      {"Ctrl-Z within a line", "DSZ port 2 rz\x1a\r\nwxterm\r\n", {rz}},
      {"CR then Ctrl-Z", "DSZ port 2 rz\r\x1a", {rz}},
      {"only Ctrl-Z", "\x1a", {}},
      {"empty file", "", {}},
      {"a line of blanks runs nothing", " \t \r\nwxterm\r\n", {{"wxterm"}}},
      {"runs of blanks and tabs split once", "  DSZ port\t2 sz  a.zip \r\n", {{"DSZ", "port", "2", "sz", "a.zip"}}},
      {"a negative port is one word", "DSZ port-1 rz\r\n", {{"DSZ", "port-1", "rz"}}},
      {"the shell's characters are letters",
       "DSZ port 2 sz a&b.txt $x.txt ;ls |cat 'q\" `id` *.zip -e\r\n",
       {{"DSZ", "port", "2", "sz", "a&b.txt", "$x.txt", ";ls", "|cat", "'q\"", "`id`", "*.zip", "-e"}}},
  };
  for (const Case& c : cases) {
    WriteBytes("rec.bat", c.bytes);
    const CommandPlan plan = PlanCommand("rec.bat", nullptr);
    Runs expected;
    for (const std::vector<std::string>& words : c.runs) expected.push_back(words);
    EXPECT_EQ(plan.errorNumber, 0) << c.label;
    EXPECT_EQ(plan.runs, expected) << c.label;
    EXPECT_EQ(ReadBytes("rec.bat"), c.bytes) << c.label << ": the file must stay as written";
  }
}

TEST_F(CommandTest, WrittenBatchBytesAreRunAndTheDiskIsNotRead) {
  // What the disk holds now is someone else's: the lines run are the ones the program wrote.
  WriteBytes("rec.bat", "rm -rf everything\r\n");
  const std::string written = "DSZ port 2 rz\r\nwxterm\n";
  const CommandPlan plan = PlanCommand("rec.bat", nullptr, &written);
  EXPECT_EQ(plan.errorNumber, 0);
  EXPECT_EQ(plan.runs, (Runs{{"DSZ", "port", "2", "rz"}, {"wxterm"}}));
  // Nothing on the disk at all, or no file that could be read: the same.
  ASSERT_EQ(unlink("rec.bat"), 0);
  EXPECT_EQ(PlanCommand("rec.bat", nullptr, &written).runs, plan.runs);
  ASSERT_EQ(mkfifo("rec.bat", 0666), 0);
  EXPECT_EQ(PlanCommand("rec.bat", nullptr, &written).runs, plan.runs);
  // With COMSPEC the command processor reads the file itself.
  EXPECT_EQ(PlanCommand("rec.bat", "COMMAND.COM", &written).runs, (Runs{{"COMMAND.COM", "/C", "rec.bat"}}));
}

TEST_F(CommandTest, BatchFileIsFoundByItsNameWithinBlanksAndAnyCaseOfBat) {
  WriteBytes("send.bat", "DSZ port 2 sz a.zip\r\n");
  WriteBytes("REC.BAT", "DSZ port 2 rz\r\n");
  WriteBytes("go.Bat", "wxterm\r\n");
  struct Case {
    const char* text;
    Words words;
  };
  const Words send = {"DSZ", "port", "2", "sz", "a.zip"};
  const Case cases[] = {
      {"send.bat", send},
      {"  send.bat\t ", send},
      {"REC.BAT", {"DSZ", "port", "2", "rz"}},
      {"go.Bat", {"wxterm"}},
  };
  for (const Case& c : cases) {
    const CommandPlan plan = PlanCommand(c.text, nullptr);
    EXPECT_EQ(plan.errorNumber, 0);
    EXPECT_EQ(plan.runs, (Runs{c.words})) << c.text;
  }
}

TEST_F(CommandTest, UnreadableBatchFileGivesItsErrorNumber) {
  WriteBytes("send.bat", "DSZ port 2 sz a.zip\r\n", 0000);
  ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);
  const int result = AsOrdinaryUser([] {
    const CommandPlan plan = PlanCommand("send.bat", nullptr);
    return plan.runs.empty() ? plan.errorNumber : 100;
  });
  if (result == -1) GTEST_SKIP() << "running as root and cannot become an ordinary user";
  EXPECT_EQ(result, vkar::kAccessDenied);
}

TEST_F(CommandTest, DriverGetsTheBatchLinesWordsWithoutCR) {
  InstallDriver("DSZ");
  WriteBytes("rec.bat", "DSZ port 2 rz\r\n");
  RunAll(PlanCommand("rec.bat", nullptr));
  EXPECT_EQ(ReadBytes("argv.txt"), "run\nport\n2\nrz\n");
  EXPECT_EQ(ReadBytes("rec.bat"), "DSZ port 2 rz\r\n");
}

TEST_F(CommandTest, EveryLineOfTheBatchFileRunsInOrder) {
  InstallDriver("MLINK");
  WriteBytes("send.bat", "MLINK PORT 2 SPEED 2400 SM a.zip b.zip\r\n\r\nMLINK PORT-1 SPEED 0 RM\n");
  RunAll(PlanCommand("send.bat", nullptr));
  EXPECT_EQ(ReadBytes("argv.txt"),
            "run\nPORT\n2\nSPEED\n2400\nSM\na.zip\nb.zip\n"
            "run\nPORT-1\nSPEED\n0\nRM\n");
}

TEST_F(CommandTest, ComspecProcessorGetsSlashCAndTheCommandText) {
  WriteRecorder("command.sh");
  WriteBytes("send.bat", "DSZ port 2 sz a.zip\r\n");
  RunAll(PlanCommand("send.bat", ("  " + directory_ + "/command.sh").c_str()));
  EXPECT_EQ(ReadBytes("argv.txt"), "run\n/C\nsend.bat\n");
}

TEST_F(CommandTest, ComspecThatCannotBeStarted) {
  ASSERT_EQ(mkdir("sub", 0777), 0);
  struct Case {
    std::string comspec;
    int expected;
  };
  const Case cases[] = {
      {"  " + directory_ + "/sub", vkar::kAccessDenied},
      {" " + directory_ + "/COMMAND.COM", vkar::kFileNotFound},
      {"/vkar-no-such-directory/COMMAND.COM", vkar::kPathNotFound},
  };
  for (const Case& c : cases) {
    const CommandPlan plan = PlanCommand("send.bat", c.comspec.c_str());
    ASSERT_EQ(plan.runs.size(), 1u);
    EXPECT_EQ(RunAndWait(plan.runs.front()).errorNumber, c.expected) << c.comspec;
  }
}

// ---------------------------------------------------------------------------------------------
// The environment of a command run.

// The environment as a list, for a CommandEnvironment call.
class EnvironmentList {
 public:
  explicit EnvironmentList(std::vector<std::string> entries) : entries_(std::move(entries)) {
    for (const std::string& entry : entries_) pointers_.push_back(entry.c_str());
    pointers_.push_back(nullptr);
  }
  const char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<const char*> pointers_;
};

std::string DefaultPath() {
  char path[256];
  const std::size_t size = confstr(_CS_PATH, path, sizeof path);
  return size > 0 && size <= sizeof path ? path : "";
}

TEST(CommandEnvironmentTest, AppendsTheAdaptersToPathAndSetsThePort) {
  using Entries = std::vector<std::string>;
  struct Case {
    const char* label;
    Entries base;
    const char* adapters;
    const char* port;
    Entries expected;
  };
  const std::string fallback = "PATH=" + DefaultPath() + ":/opt/vkar/libexec/vkar";
  const Case cases[] = {
      {"after the user's entries",
       {"HOME=/home/u", "PATH=/home/u/bin:/usr/bin", "TERM=xterm"},
       "/opt/vkar/libexec/vkar",
       "2",
       {"HOME=/home/u", "PATH=/home/u/bin:/usr/bin:/opt/vkar/libexec/vkar", "TERM=xterm", "VKAR_COMPORT=2"}},
      {"PATH unset: the default path first",
       {"HOME=/home/u"},
       "/opt/vkar/libexec/vkar",
       "-1",
       {"HOME=/home/u", fallback, "VKAR_COMPORT=-1"}},
      {"an empty PATH keeps its empty entry",
       {"PATH="},
       "/opt/vkar/libexec/vkar",
       "2",
       {"PATH=:/opt/vkar/libexec/vkar", "VKAR_COMPORT=2"}},
      {"no adapters: PATH as it was",
       {"PATH=/usr/bin", "X=1"},
       "",
       "3",
       {"PATH=/usr/bin", "X=1", "VKAR_COMPORT=3"}},
      {"no adapters and no PATH: none made up", {"X=1"}, "", "4", {"X=1", "VKAR_COMPORT=4"}},
      {"an earlier port is replaced",
       {"VKAR_COMPORT=9", "PATH=/bin", "VKAR_COMPORTS=x", "VKAR_COMPORT="},
       "/d",
       "2.5",
       {"PATH=/bin:/d", "VKAR_COMPORTS=x", "VKAR_COMPORT=2.5"}},
      {"names are matched whole and exactly",
       {"PATHS=/x", "path=/y", "MYPATH=/z", "PATH=/bin"},
       "/d",
       "2",
       {"PATHS=/x", "path=/y", "MYPATH=/z", "PATH=/bin:/d", "VKAR_COMPORT=2"}},
  };
  for (const Case& c : cases) {
    const EnvironmentList base(c.base);
    EXPECT_EQ(CommandEnvironment(base.get(), c.adapters, c.port), c.expected) << c.label;
  }
}


}  // namespace
}  // namespace platform
