// Where the program finds its adapters and its manual, from where it stands: installed (bin/ with
// libexec/vkar and share/man/man1/vkar.1 beside it, the GNU layout the install rules use), as built
// in the checkout (build/ with its drivers/ inside, the checkout's vkar.1 beside it), or neither.

#include "platform/host/install_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testing/temp_dir_fixture.h"

namespace platform {
namespace {

class InstallLayoutTest : public TempDirTest {
 protected:
  InstallLayoutTest() : TempDirTest("vkar-layout-") {}
};

TEST_F(InstallLayoutTest, TheAdaptersAreFoundBesideTheProgram) {
  for (const char* dir : {"installed/bin", "installed/libexec/vkar", "installed/bin/drivers", "checkout/build/drivers",
                          "checkout/drivers", "bare/bin", "wrong/bin", "wrong/libexec"})
    ASSERT_TRUE(std::filesystem::create_directories(dir)) << dir;
  WriteBytes("wrong/libexec/vkar", "a file, not a directory");
  WriteBytes("wrong/bin/drivers", "a file too");
  struct Case {
    const char* program;
    std::string expected;
  };
  const Case cases[] = {
      {"/installed/bin/vkar", directory_ + "/installed/libexec/vkar"},  // installed wins over drivers
      {"/checkout/build/vkar", directory_ + "/checkout/build/drivers"},  // the build tree's, not the sources
      {"/bare/bin/vkar", ""},
      {"/wrong/bin/vkar", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DriverDirectoryFor(directory_ + c.program), c.expected) << c.program;

  ASSERT_TRUE(std::filesystem::create_directories("odd:name/bin"));
  ASSERT_TRUE(std::filesystem::create_directories("odd:name/bin/drivers"));
  EXPECT_EQ(DriverDirectoryFor(directory_ + "/odd:name/bin/vkar"), "") << "a colon cannot stand in PATH";
}

TEST_F(InstallLayoutTest, TheManualIsFoundBesideTheProgram) {
  for (const char* dir : {"installed/bin", "installed/share/man/man1", "checkout/build", "bare/bin",
                          "wrong/bin", "wrong/share/man/man1/vkar.1", "wrong/vkar.1"})
    ASSERT_TRUE(std::filesystem::create_directories(dir)) << dir;
  WriteBytes("installed/share/man/man1/vkar.1", ".Dd");
  WriteBytes("installed/vkar.1", ".Dd");
  WriteBytes("checkout/vkar.1", ".Dd");
  struct Case {
    const char* program;
    std::string expected;
  };
  const Case cases[] = {
      {"/installed/bin/vkar", directory_ + "/installed/share/man/man1/vkar.1"},  // installed wins
      {"/checkout/build/vkar", directory_ + "/checkout/vkar.1"},
      {"/bare/bin/vkar", ""},
      {"/wrong/bin/vkar", ""},  // directories of the manual's names
  };
  for (const Case& c : cases) EXPECT_EQ(ManualPathFor(directory_ + c.program), c.expected) << c.program;
}

}  // namespace
}  // namespace platform
