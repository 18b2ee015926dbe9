#include "transfer/command_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "console/console.h"
#include "platform/testing/fake_terminal.h"
#include "platform/testing/screen_text.h"
#include "platform/testing/temp_dir_fixture.h"

namespace vkar {
namespace {

// Commands run without COMSPEC in a directory of their own, on a scripted terminal whose key
// wait fails the test when nothing was typed for it.
class CommandFileTest : public platform::TempDirTest {
 protected:
  CommandFileTest() : TempDirTest("vkar-command-file-") {}
  void SetUp() override {
    TempDirTest::SetUp();
    const char* comspec = std::getenv("COMSPEC");
    hadComspec_ = comspec != nullptr;
    if (hadComspec_) savedComspec_ = comspec;
    unsetenv("COMSPEC");
    ResetConsole();
    Screen() = platform::TextScreen{};
  }
  void TearDown() override {
    if (hadComspec_) setenv("COMSPEC", savedComspec_.c_str(), 1);
    TempDirTest::TearDown();
  }
  // A program of the test's directory, run as ./name: a shell script of the given body.
  static void WriteProgram(const std::string& name, const std::string& body) {
    WriteBytes(name, "#!/bin/sh\n" + body + "\n");
    chmod(name.c_str(), 0755);
  }
  static std::string Cells(int row, int fromCol, int count) {
    return platform::CellText(Screen(), row, fromCol, count);
  }
  platform::FakeTerminal terminal;

 private:
  std::string savedComspec_;
  bool hadComspec_ = false;
};

// What runs is what was written, from memory: the file on the disk, changed by someone else
// after the write, is never read back.
TEST_F(CommandFileTest, TheLinesRunAreTheLinesWritten) {
  WriteProgram("note", "printf '%s' \"$1\" > ran.txt");
  const std::string written = WriteCommandFile("rec.bat", "./note written");
  EXPECT_EQ(written, "./note written\r\n");
  EXPECT_EQ(ReadBytes("rec.bat"), written);
  WriteBytes("rec.bat", "./note changed\r\n");
  RunCommand("rec.bat", &written);
  EXPECT_EQ(ReadBytes("ran.txt"), "written");
  EXPECT_EQ(ReadBytes("rec.bat"), "./note changed\r\n") << "the file is not written again";
}

// A batch file ends as its last line does: only a failing last line is told.
TEST_F(CommandFileTest, TheLastLineOfABatchTellsHowItEnded) {
  struct Case {
    const char* bytes;
    bool told;
  };
  WriteProgram("end", "exit \"$1\"");
  const Case cases[] = {
      {"false\r\ntrue\r\n", false},
      {"true\r\n./end 4\r\n", true},
      {"./end 3\n./end 0\n", false},
      {"true\r\n", false},
  };
  for (const Case& c : cases) {
    Screen() = platform::TextScreen{};
    MoveCursor(3, 1);
    terminal.Type("k");
    const std::string bytes = c.bytes;
    RunCommand("send.bat", &bytes);
    // The told run took the key; the other left it for whoever reads next.
    EXPECT_EQ(terminal.KeysLeft(), c.told ? 0u : 1u) << c.bytes;
    if (c.told) {
      EXPECT_EQ(Cells(3, 1, 40), "The transfer program ended with status 4") << c.bytes;
    }
    while (!ReadKey().empty()) {
    }
  }
}

}  // namespace
}  // namespace vkar
