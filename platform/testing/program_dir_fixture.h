#pragma once
// For tests that run programs: a fresh directory of its own for each test (see TempDirTest),
// stand-in programs that record how they were started, and PATH put back after the test.

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/testing/temp_dir_fixture.h"

namespace platform {

// Each test runs in a fresh directory of its own, entered for the test and left afterwards, with
// PATH put back as it was.
class ProgramDirTest : public TempDirTest {
 protected:
  explicit ProgramDirTest(std::string prefix) : TempDirTest(std::move(prefix)) {}

  void SetUp() override {
    const char* path = std::getenv("PATH");
    hadPath_ = path != nullptr;
    if (hadPath_) savedPath_ = path;
    TempDirTest::SetUp();
  }
  void TearDown() override {
    if (hadPath_)
      setenv("PATH", savedPath_.c_str(), 1);
    else
      unsetenv("PATH");
    TempDirTest::TearDown();
  }

  // The file written with the given permissions.
  static void WriteBytes(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    TempDirTest::WriteBytes(name, bytes);
    chmod(name.c_str(), mode);
  }

  // A stand-in program that appends "run" and then each of its arguments, one a line, to
  // argv.txt in the test's directory: a stray CR in an argument shows as a CR before the LF.
  void WriteRecorder(const std::string& name) const {
    WriteBytes(name,
               "#!/bin/sh\n"
               "{ printf 'run\\n'; for arg in \"$@\"; do printf '%s\\n' \"$arg\"; done; } >> '" +
                   directory_ + "/argv.txt'\n",
               0755);
  }
  // Puts bin/ of the test's directory in front of PATH and a recorder named program in it.
  void InstallDriver(const std::string& program) const {
    mkdir("bin", 0777);
    WriteRecorder("bin/" + program);
    setenv("PATH", (directory_ + "/bin:" + savedPath_).c_str(), 1);
  }

 protected:
  std::string savedPath_;
  bool hadPath_ = false;
};

}  // namespace platform
