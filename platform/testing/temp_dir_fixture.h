#pragma once
// For tests of files and commands: each test runs in a fresh directory of its own, entered for
// the test and left afterwards, so that the relative names the program uses ("send.bat",
// "rec.bat") land there and nowhere else.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "platform/host/files.h"

namespace platform {

class TempDirTest : public ::testing::Test {
 protected:
  // The directory is made in TMPDIR (or /tmp) with a name starting with `prefix`.
  explicit TempDirTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    savedDirectory_ = saved;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix_ + "XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    ASSERT_EQ(chdir(directory_.c_str()), 0);
  }
  // The program's files are closed first: an open one would keep its directory from going.
  void TearDown() override {
    CloseAllFiles();
    ASSERT_EQ(chdir(savedDirectory_.c_str()), 0);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  static void WriteBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string ReadBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string directory_;

 private:
  std::string prefix_;
  std::string savedDirectory_;
};

// Runs step as an ordinary user, so that permission checks apply even when the tests run as
// root (who passes them all). Returns what step returned, or -1 when no ordinary user could be
// become.
inline int AsOrdinaryUser(int (*step)()) {
  if (geteuid() != 0) return step();
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    _exit(step());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

}  // namespace platform
