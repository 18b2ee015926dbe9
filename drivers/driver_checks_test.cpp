// The checks a driver makes before it touches the port: the answer time, the port's device, the
// files to send, lrzsz on the search path.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/answer_time.h"
#include "drivers/driver_end.h"
#include "drivers/lrzsz_program.h"
#include "drivers/send_files.h"
#include "drivers/serial_port.h"
#include "platform/testing/temp_dir_fixture.h"

namespace drivers {
namespace {

// The check is on the text's form as well as its value: "05", "+5" and " 5" are refused although 5
// lies in range, and 86400 beside 86401 pins the upper bound.
TEST(AnswerTime, TakesWholeSecondsFromOneTo86400Only) {
  const struct {
    const char* text;
    std::optional<int> seconds;
  } cases[] = {
      {"1", 1},           {"60", 60},         {"86400", 86400},   {"86401", std::nullopt}, {"0", std::nullopt},
      {"05", std::nullopt}, {"", std::nullopt}, {"1.5", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt},
      {"-5", std::nullopt}, {"999999", std::nullopt}, {"+5", std::nullopt},
  };
  // The quotes in the message make a blank or empty text visible when its case fails.
  for (const auto& c : cases) EXPECT_EQ(AnswerSecondsOf(c.text), c.seconds) << "'" << c.text << "'";
}

// The port's device: the variable of its number, else the PC's COM numbering on Linux's names.
TEST(PortDevice, IsTheVariableElseTtySOneBelow) {
  // Variables already set where the tests run would otherwise decide the results below.
  unsetenv("VKAR_PORT1");
  unsetenv("VKAR_PORT10");
  unsetenv("VKAR_PORT100000000000000000000");
  EXPECT_EQ(PortDevice("DSZ", "1"), "/dev/ttyS0");
  EXPECT_EQ(PortDevice("DSZ", "10"), "/dev/ttyS9");
  // This number is too large for a signed 64-bit integer, so one cannot be taken off by way of
  // such a type: the borrow has to run through every zero, leaving only nines.
  EXPECT_EQ(PortDevice("DSZ", "100000000000000000000"), "/dev/ttyS99999999999999999999") << "no number too long";
  setenv("VKAR_PORT10", "/dev/ttyUSB3", 1);
  EXPECT_EQ(PortDevice("DSZ", "10"), "/dev/ttyUSB3");
  setenv("VKAR_PORT10", "", 1);
  EXPECT_EQ(PortDevice("DSZ", "10"), "/dev/ttyS9") << "an empty variable is none";
  // The environment belongs to the whole process, so a value left here would reach tests that run
  // later.
  unsetenv("VKAR_PORT10");
}

TEST(PortDevice, RefusesWhatIsNoPortNumber) {
  for (const char* port : {"", "0", "02", "-1", "2a", " 2", "two"}) {
    try {
      PortDevice("DSZ", port);
      // Reached only when nothing was thrown; a plain EXPECT_THROW would not let the status be
      // checked too.
      ADD_FAILURE() << "'" << port << "' taken for a port";
    } catch (const DriverEnd& end) {
      EXPECT_EQ(end.status, 1);
    }
  }
}

class SendFiles : public platform::TempDirTest {
 protected:
  SendFiles() : TempDirTest("vkar-send-files-") {}
};

TEST_F(SendFiles, AWildcardStandsForTheFilesItMatchesAndNothingElseDoes) {
  for (const char* name : {"a.txt", "b.txt", "c.bin", " lead", "trail ", "back\\slash", ".hidden.txt"})
    WriteBytes(name, "x");
  // .hidden.txt ends in .txt as well, but a leading dot is not matched by the star.
  EXPECT_EQ(Matches("*.txt"), (std::vector<std::string>{"a.txt", "b.txt"})) << "sorted, no hidden file";
  EXPECT_EQ(Matches("?.bin"), std::vector<std::string>{"c.bin"});
  EXPECT_EQ(Matches("[ab].txt"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(Matches("*.none"), std::vector<std::string>{});
  for (const char* plain : {" lead", "trail ", "back\\slash", "a.txt"}) EXPECT_FALSE(HasWildcard(plain)) << plain;
  for (const char* wild : {"*", "a?", "[x]"}) EXPECT_TRUE(HasWildcard(wild)) << wild;
  // Three files of one byte each; the sum also needs the blanks in the names kept, or two of the
  // files would not be found.
  EXPECT_EQ(SizeOf({"a.txt", " lead", "trail "}), 3);
}

TEST_F(SendFiles, OnlyAPlainReadableFileIsSendable) {
  WriteBytes("plain", "x");
  WriteBytes("  ", "blanks");  // a name of blanks is a name
  ASSERT_EQ(mkdir("folder", 0700), 0);
  EXPECT_NO_THROW(CheckSendable("DSZ", "plain"));
  EXPECT_NO_THROW(CheckSendable("DSZ", "  "));
  EXPECT_THROW(CheckSendable("DSZ", "folder"), DriverEnd);
  EXPECT_THROW(CheckSendable("DSZ", "missing"), DriverEnd);
  EXPECT_THROW(CheckSendable("DSZ", ""), DriverEnd);
  // Only "plain" exists, so a check that trimmed names would wrongly accept this one.
  EXPECT_THROW(CheckSendable("DSZ", "plain "), DriverEnd) << "a trailing blank is part of the name";
}

TEST_F(SendFiles, ProgramsAreFoundOnThePathInItsOrder) {
  ASSERT_EQ(mkdir("one", 0700), 0);
  ASSERT_EQ(mkdir("two", 0700), 0);
  // Comes first on the path, but must be passed over in favour of a later sz that can be run.
  WriteBytes("one/sz", "not executable");
  WriteBytes("two/sz", "#!/bin/sh\n");
  ASSERT_EQ(chmod("two/sz", 0755), 0);
  WriteBytes("sz", "#!/bin/sh\n");
  ASSERT_EQ(chmod("sz", 0755), 0);
  // Mode 0755 gives the directory execute bits, so a test of those bits alone would take it for a
  // program.
  ASSERT_EQ(mkdir("one/rz", 0755), 0);  // a directory is no program
  EXPECT_EQ(FoundOnPath("sz", "one:two"), "two/sz");
  // one/sz is passed over, then the empty entry gives ./sz before two/ is reached; with "one:two"
  // above, ./sz is not considered at all.
  EXPECT_EQ(FoundOnPath("sz", "one::two"), "./sz") << "an empty entry is the current directory";
  EXPECT_EQ(FoundOnPath("sz", ""), "./sz");
  EXPECT_EQ(FoundOnPath("rz", "one:two"), std::nullopt);
}

}  // namespace
}  // namespace drivers
