// The transfers of build/vkar as the drivers see them: the command files byte for byte, the
// argument vectors of the command processor and of the drivers, the terminal a driver gets, and
// every way a launch can fail.

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "vkar_run.h"
#include "vkar_words.h"

namespace {


using e2e::kLong;
using e2e::kMainTitle;
using e2e::kNotice;
using e2e::Screen;
using e2e::StartAtMainScreen;

// The blank-separated words of a command line, as the driver gets them.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// What a recording stand-in writes for these arguments: one per line.
std::string Recorded(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += arg + "\n";
  return text;
}

// ---------------------------------------------------------------------------------------------
// The command files. Without COMSPEC the file is run line by line, each line's words started
// directly, so the driver stand-in also shows the words the line holds: a stray CR, a broken line
// or a lost piece of the line shows in its arguments.

struct CommandFileCase {
  const char* name;
  const char* configuration;
  const char* keys;  // typed at the main menu, all at once: the answers wait in the keyboard buffer
  const char* file;
  const char* bytes;
};
void PrintTo(const CommandFileCase& c, std::ostream* os) { *os << c.name; }  // the case by its name in test logs

const CommandFileCase kCommandFileCases[] = {
    // Each launcher's line for port 2 at 2400, sending two files: 40, 28, 27 and 15 bytes, each
    // with its CR LF.
    {"MegalinkSend", "2\r\nNO\r\n", "um\r2400\ra.zip b.zip\r", "send.bat",
     "MLINK PORT 2 SPEED 2400 SM a.zip b.zip\r\n"},
    {"MegalinkReceive", "2\r\nNO\r\n", "dm\r2400\r", "rec.bat", "MLINK PORT 2 SPEED 2400 RM\r\n"},
    {"ZmodemSend", "2\r\nNO\r\n", "uz\ra.zip b.zip\r", "send.bat", "DSZ port 2 sz a.zip b.zip\r\n"},
    {"ZmodemReceive", "2\r\nNO\r\n", "dz\r", "rec.bat", "DSZ port 2 rz\r\n"},
    // Numbers are written as the screen shows them: a fraction with its point, a negative number
    // with its sign where the blank would be, text that is no number as 0.
    {"FractionalPortZmodem", "2.5\r\nNO\r\n", "dz\r", "rec.bat", "DSZ port 2.5 rz\r\n"},
    {"FractionalPortNegativeSpeed", "2.5\r\nNO\r\n", "dm\r-2400\r", "rec.bat",
     "MLINK PORT 2.5 SPEED-2400 RM\r\n"},
    {"NegativeSpeedSend", "2\r\nNO\r\n", "um\r-2400\ra.zip\r", "send.bat", "MLINK PORT 2 SPEED-2400 SM a.zip\r\n"},
    {"SpeedThatIsNoNumber", "3\r\nNO\r\n", "dm\rabc\r", "rec.bat", "MLINK PORT 3 SPEED 0 RM\r\n"},
    {"FractionalSpeed", "4\r\nNO\r\n", "dM\r2400.1\r", "rec.bat", "MLINK PORT 4 SPEED 2400.10009765625 RM\r\n"},
    // An empty file list keeps the blank after SM and sz.
    {"EmptySendListMegalink", "2\r\nNO\r\n", "um\r2400\r\r", "send.bat", "MLINK PORT 2 SPEED 2400 SM \r\n"},
    {"EmptySendListZmodem", "2\r\nNO\r\n", "uZ\r\r", "send.bat", "DSZ port 2 sz \r\n"},
    // Only the text before the first comma is the file list.
    {"SendListUpToComma", "1\r\nNO\r\n", "uz\ra.zip, b.zip\r", "send.bat", "DSZ port 1 sz a.zip\r\n"},
    // What a shell would read as its own is text like any other: every name arrives as typed.
    {"ShellCharactersAreLetters", "2\r\nNO\r\n", "uz\ra&b.txt $x.txt ;ls |cat `id` >out -e *.zip ~\r", "send.bat",
     "DSZ port 2 sz a&b.txt $x.txt ;ls |cat `id` >out -e *.zip ~\r\n"},
};

class CommandFiles : public testing::TestWithParam<CommandFileCase> {};

TEST_P(CommandFiles, HoldExactlyTheOneLineAndTheDriverGetsItsWords) {
  const CommandFileCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", c.configuration);
  run.AddRecordingProgram("MLINK");
  run.AddRecordingProgram("DSZ");
  e2e::PtySession& vkar = StartAtMainScreen(run);
  vkar.SendKeys(c.keys);
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << vkar.RowText(6) << "\n" << vkar.RowText(7);

  EXPECT_EQ(run.ReadFile(c.file), c.bytes);
  const std::string other = std::string(c.file) == "send.bat" ? "rec.bat" : "send.bat";
  EXPECT_FALSE(run.Exists(other)) << "only the launcher's own file is written";

  std::string line = c.bytes;
  line.resize(line.size() - 2);
  std::vector<std::string> words = Words(line);
  const std::string driver = words.front();
  words.erase(words.begin());
  EXPECT_EQ(run.ReadFile(driver + ".args"), Recorded(words)) << "the driver runs once, with exactly these words";
}

TEST(CommandFileEndToEnd, NoTypedNameIsRunAsACommand) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("DSZ");
  e2e::PtySession& vkar = StartAtMainScreen(run);
  vkar.SendKeys("uz\ra.txt&touch one $(touch two) ;touch three |touch four `touch five` >six\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  EXPECT_EQ(run.ReadFile("DSZ.args"),
            "port\n2\nsz\na.txt&touch\none\n$(touch\ntwo)\n;touch\nthree\n|touch\nfour\n`touch\nfive`\n>six\n");
  for (const char* made : {"one", "two", "three", "four", "five", "six"})
    EXPECT_FALSE(run.Exists(made)) << made << " was made by a command the user never meant to run";
}

INSTANTIATE_TEST_SUITE_P(Launchers, CommandFiles, testing::ValuesIn(kCommandFileCases),
                         [](const testing::TestParamInfo<CommandFileCase>& p) { return p.param.name; });

// A file list of 255 characters, the longest line that can be typed, wraps on the screen but is
// never broken in the file: one line, one CR LF, and the driver gets every name.
struct LongListCase {
  const char* name;
  const char* keysBefore;  // up to the file question
  const char* prefix;      // the line before the list
  const char* driver;
};
void PrintTo(const LongListCase& c, std::ostream* os) { *os << c.name; }  // the case by its name in test logs

const LongListCase kLongListCases[] = {
    {"Zmodem", "uz\r", "DSZ port 2 sz ", "DSZ"},
    {"Megalink", "um\r19200\r", "MLINK PORT 2 SPEED 19200 SM ", "MLINK"},
};

class LongSendList : public testing::TestWithParam<LongListCase> {};

TEST_P(LongSendList, StaysOneLine) {
  const LongListCase& c = GetParam();
  std::string list;
  for (int n = 1; list.size() < 255; ++n) list += "file" + std::to_string(1000 + n) + ".zip ";
  list.resize(255);
  ASSERT_NE(list.back(), ' ');

  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram(c.driver);
  e2e::PtySession& vkar = StartAtMainScreen(run);
  vkar.SendKeys(c.keysBefore);
  vkar.SendKeys(list + "\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, kLong));

  const std::string bytes = run.ReadFile("send.bat");
  EXPECT_EQ(bytes, c.prefix + list + "\r\n");
  EXPECT_EQ(bytes.find_first_of("\r\n"), bytes.size() - 2) << "no line end before the last";
  std::vector<std::string> words = Words(c.prefix + list);
  words.erase(words.begin());
  EXPECT_EQ(run.ReadFile(std::string(c.driver) + ".args"), Recorded(words));
}

INSTANTIATE_TEST_SUITE_P(Launchers, LongSendList, testing::ValuesIn(kLongListCases),
                         [](const testing::TestParamInfo<LongListCase>& p) { return p.param.name; });

// Each launch creates its own file anew and leaves the other one alone, over restarts.
TEST(CommandFileEndToEnd, ASecondLaunchReplacesItsFileAndLeavesTheOtherAsItWas) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("MLINK");
  run.AddRecordingProgram("DSZ");
  e2e::PtySession& vkar = StartAtMainScreen(run);

  struct Launch {
    const char* keys;
    const char* sendBat;  // expected afterwards; null: not there
    const char* recBat;
  };
  const Launch launches[] = {
      {"dz\r", nullptr, "DSZ port 2 rz\r\n"},
      {"um\r2400\ra.zip b.zip c.zip\r", "MLINK PORT 2 SPEED 2400 SM a.zip b.zip c.zip\r\n", "DSZ port 2 rz\r\n"},
      // Shorter than the line before it: nothing of the earlier content may stay behind.
      {"uz\rd.zip\r", "DSZ port 2 sz d.zip\r\n", "DSZ port 2 rz\r\n"},
      {"dm\r9600\r", "DSZ port 2 sz d.zip\r\n", "MLINK PORT 2 SPEED 9600 RM\r\n"},
  };
  int number = 0;
  for (const Launch& launch : launches) {
    SCOPED_TRACE(++number);
    vkar.SendKeys(launch.keys);
    // The notes cut off at each restart wait in the note queue; from the third notice on, the
    // hymn's first piece has to wait for room, and the notice's line follows when it has some.
    // (The queue is then full while the player stands stopped: the wait must start the player.)
    ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, kLong)) << Screen(vkar);
    if (launch.sendBat == nullptr) {
      EXPECT_FALSE(run.Exists("send.bat"));
    } else {
      EXPECT_EQ(run.ReadFile("send.bat"), launch.sendBat);
    }
    EXPECT_EQ(run.ReadFile("rec.bat"), launch.recBat);
    vkar.SendKeys("x");
    ASSERT_TRUE(vkar.WaitForText(13, 25, kMainTitle));
  }
  EXPECT_EQ(run.ReadFile("DSZ.args"), "port\n2\nrz\nport\n2\nsz\nd.zip\n");
  EXPECT_EQ(run.ReadFile("MLINK.args"),
            "PORT\n2\nSPEED\n2400\nSM\na.zip\nb.zip\nc.zip\nPORT\n2\nSPEED\n9600\nRM\n");
}

// ---------------------------------------------------------------------------------------------
// The command processor. With COMSPEC set, its program gets "/C" and the command text and
// nothing else (the stand-in runs nothing, so no driver runs); without it, or with a blank
// value, the command files run through the shell and the driver gets exactly its words.

struct ProcessorCase {
  const char* name;
  const char* comspec;  // "@" stands for the stand-in's full path; null: not set
  const char* keys;
  const char* recorder;
  const char* args;
  const char* notRun;  // a stand-in that must not have run
};
void PrintTo(const ProcessorCase& c, std::ostream* os) { *os << c.name; }  // the case by its name in test logs

const ProcessorCase kProcessorCases[] = {
    {"NoComspecZmodemReceive", nullptr, "dz\r", "DSZ", "port\n2\nrz\n", "COMMAND.COM"},
    {"NoComspecXmodem", nullptr, "w", "wxterm", "", "COMMAND.COM"},
    {"NoComspecXmodemLowerCase", nullptr, "W", "wxterm", "", "COMMAND.COM"},
    {"BlankComspecIsNoComspec", "    ", "dz\r", "DSZ", "port\n2\nrz\n", "COMMAND.COM"},
    {"ComspecReceive", "   @", "dz\r", "COMMAND.COM", "/C\nrec.bat\n", "DSZ"},
    {"ComspecSend", "  @", "uz\ra.zip b.zip\r", "COMMAND.COM", "/C\nsend.bat\n", "DSZ"},
    {"ComspecMegalinkReceive", "@", "dm\r2400\r", "COMMAND.COM", "/C\nrec.bat\n", "MLINK"},
    {"ComspecXmodem", "\t @", "w", "COMMAND.COM", "/C\nwxterm\n", "wxterm"},
};

class CommandProcessor : public testing::TestWithParam<ProcessorCase> {};

TEST_P(CommandProcessor, GetsExactlyItsArguments) {
  const ProcessorCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  for (const char* name : {"COMMAND.COM", "DSZ", "MLINK", "wxterm"}) run.AddRecordingProgram(name);
  e2e::SessionOptions options;
  if (c.comspec != nullptr) {
    std::string value = c.comspec;
    if (const std::size_t at = value.find('@'); at != std::string::npos)
      value.replace(at, 1, run.BinPath() + "/COMMAND.COM");
    options.setEnv.emplace_back("COMSPEC", value);
  }
  e2e::PtySession& vkar = StartAtMainScreen(run, options);
  vkar.SendKeys(c.keys);
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice));
  ASSERT_TRUE(run.Exists(std::string(c.recorder) + ".args")) << c.recorder << " never ran";
  EXPECT_EQ(run.ReadFile(std::string(c.recorder) + ".args"), c.args);
  EXPECT_FALSE(run.Exists(std::string(c.notRun) + ".args")) << c.notRun << " ran";
}

INSTANTIATE_TEST_SUITE_P(Paths, CommandProcessor, testing::ValuesIn(kProcessorCases),
                         [](const testing::TestParamInfo<ProcessorCase>& p) { return p.param.name; });

// A driver that fails, is stopped, or that the shell cannot find is no complete transfer: a line
// says how it ended and waits for a key; then the completion notice follows as for one that
// succeeds.
struct OutcomeCase {
  const char* name;
  const char* standIn;  // null: no such program anywhere on PATH
  const char* standInThen;
  const char* keys;
};
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }  // the case by its name in test logs

const OutcomeCase kOutcomeCases[] = {
    {"DriverFails", "DSZ", "exit 3", "dz\r"},
    {"DriverKilledBySignal", "MLINK", "kill -9 $$", "dm\r2400\r"},
    {"DriverMissing", nullptr, nullptr, "uz\ra.zip\r"},
    {"XmodemMissing", nullptr, nullptr, "w"},
};

class DriverOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(DriverOutcome, IsToldAndTheNoticeFollows) {
  const OutcomeCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  if (c.standIn != nullptr) run.AddRecordingProgram(c.standIn, c.standInThen);
  // A copy of the program where no adapters are, so that a missing driver is really missing.
  std::filesystem::create_directories(run.PathOf("bare/bin"));
  std::filesystem::copy_file(e2e::BuiltProgram(VKAR_BUILD_DIR, "vkar"), run.PathOf("bare/bin/vkar"));
  run.UseProgram(run.PathOf("bare/bin/vkar"));
  e2e::PtySession& vkar = StartAtMainScreen(run);
  vkar.SendKeys(c.keys);
  ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.RawOutput().find(" -- press any key") != std::string::npos; }))
      << Screen(vkar);
  EXPECT_EQ(vkar.RawOutput().find("TRANSFER COMPLETE"), std::string::npos);
  vkar.SendKeys("x");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice)) << Screen(vkar);
  if (c.standIn != nullptr) {
    EXPECT_TRUE(run.Exists(std::string(c.standIn) + ".args")) << "the driver ran";
  } else {
    EXPECT_NE(vkar.RawOutput().find("not found"), std::string::npos) << "the shell found no driver";
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverOutcome, testing::ValuesIn(kOutcomeCases),
                         [](const testing::TestParamInfo<OutcomeCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// The driver gets the terminal as a shell would give it: normal mode (it reads a line, with
// echo), the cursor shown where the program's cursor stood, and what it writes stays on the
// screen until the notice clears it.

bool HasWord(const std::string& text, const std::string& word) {
  std::istringstream in(text);
  for (std::string w; in >> w;)
    if (w == word || w == word + ";") return true;
  return false;
}

TEST(DriverTerminalEndToEnd, NormalModeAndTheCursorShownAtTheProgramsPosition) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("DSZ", "stty -a > '" + run.PathOf("stty.txt") +
                                     "'\nread answer\nprintf 'DRIVER GOT %s\\n' \"$answer\"\nread done");
  e2e::PtySession& vkar = StartAtMainScreen(run);
  EXPECT_FALSE(vkar.Cursor().visible);
  vkar.SendKeys("dz\r");
  // The answer ended row 5; the receive launcher asks nothing, so the driver starts on row 6.
  ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.Cursor().visible; })) << "the cursor is never shown to the driver";
  EXPECT_EQ(vkar.Cursor().row, 6);
  EXPECT_EQ(vkar.Cursor().col, 1);

  // A line typed now goes to the driver: the terminal echoes it and ends it at Enter.
  vkar.SendKeys("hello there\r");
  ASSERT_TRUE(vkar.WaitForText(7, 1, "DRIVER GOT hello there")) << vkar.RowText(6) << "\n" << vkar.RowText(7);
  EXPECT_EQ(vkar.Text(6, 1, 11), "hello there") << "the terminal echoes for the driver";
  EXPECT_EQ(vkar.Text(5, 1, 11), "Choice -->z") << "the submenu stays above the driver's output";

  const std::string modes = run.ReadFile("stty.txt");
  EXPECT_TRUE(HasWord(modes, "icanon")) << modes;
  EXPECT_TRUE(HasWord(modes, "echo")) << modes;
  EXPECT_TRUE(HasWord(modes, "icrnl")) << modes;
  EXPECT_TRUE(HasWord(modes, "isig")) << modes;
  EXPECT_TRUE(HasWord(modes, "opost")) << modes;

  // The driver ends: the notice clears what it wrote and hides the cursor again.
  vkar.SendKeys("\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice));
  EXPECT_EQ(vkar.RowText(7), std::string(80, ' '));
  EXPECT_FALSE(vkar.Cursor().visible);
}

// ---------------------------------------------------------------------------------------------
// Failures. Each is a numbered error for the trap: its notice is written where the cursor
// stood, a key ends the program with exit code 0, and no completion notice is ever shown.

struct FailureCase {
  const char* name;
  const char* comspec;  // relative to the run's directory; null: not set
  const char* prepare;  // shell text run in the run's directory before the start; may be null
  const char* keys;
  int error;
  int firstRow;             // where the notice begins: the row after the last answer
  const char* writtenFile;  // a command file already written before the failure; may be null
  const char* writtenBytes;
  long long fileSizeLimit = -1;  // ulimit -f for the program, in bytes; -1: none
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }  // the case by its name in test logs

const FailureCase kFailureCases[] = {
    {"ComspecInMissingDirectory", "nowhere/COMMAND.COM", nullptr, "dz\r", 76, 6, "rec.bat", "DSZ port 2 rz\r\n"},
    {"ComspecIsADirectory", "bin", nullptr, "uz\ra.zip\r", 75, 7, "send.bat", "DSZ port 2 sz a.zip\r\n"},
    {"ComspecNotExecutable", "COMMAND.COM", "printf 'echo hi\\n' > COMMAND.COM && chmod 644 COMMAND.COM", "w",
     75, 14, nullptr, nullptr},
    {"SendBatIsADirectory", nullptr, "mkdir send.bat", "uz\ra.zip\r", 75, 7, nullptr, nullptr},
    {"RecBatIsADirectory", nullptr, "mkdir rec.bat", "dm\r2400\r", 75, 7, nullptr, nullptr},
    // The file-size limit is the full disk the host reports for the program (8 bytes: shorter
    // than the line, and room for what a sanitizer's runtime writes at the start).
    {"SendBatOnAFullDisk", nullptr, nullptr, "um\r2400\ra.zip\r", 61, 8, nullptr, nullptr, 8},
};

class LaunchFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(LaunchFailures, ShowTheErrorNoticeAndNeverTheCompletionNotice) {
  const FailureCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  for (const char* name : {"DSZ", "MLINK", "wxterm"}) run.AddRecordingProgram(name);
  if (c.prepare != nullptr) {
    ASSERT_EQ(std::system(("cd '" + run.Dir() + "' && " + c.prepare).c_str()), 0);
  }
  e2e::SessionOptions options;
  if (c.comspec != nullptr) options.setEnv.emplace_back("COMSPEC", run.PathOf(c.comspec));
  options.fileSizeLimit = c.fileSizeLimit;
  e2e::PtySession& vkar = StartAtMainScreen(run, options);
  vkar.SendKeys(c.keys);

  const std::string number = "The Error's Number is: " + std::to_string(c.error) + " ";
  ASSERT_TRUE(vkar.WaitForText(c.firstRow + 2, 1, number))
      << vkar.RowText(c.firstRow) << "\n" << vkar.RowText(c.firstRow + 2);
  EXPECT_EQ(vkar.Text(c.firstRow, 1, 52), "Uh, oh!  Looks like a stupid error just popped up!!!");
  EXPECT_EQ(vkar.Text(c.firstRow + 4, 1, 48), "Please report this error to Orvel Tansimoor!!!!!");
  EXPECT_EQ(vkar.Cell(c.firstRow + 2, 1).fg, 15);
  if (c.writtenFile != nullptr) {
    EXPECT_EQ(run.ReadFile(c.writtenFile), c.writtenBytes);
  }
  for (const char* name : {"DSZ", "MLINK", "wxterm"})
    EXPECT_FALSE(run.Exists(std::string(name) + ".args")) << name << " ran";

  vkar.SendKeys("x");
  e2e::ExpectExitZero(vkar);
  EXPECT_EQ(vkar.RawOutput().find("TRANSFER COMPLETE"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Causes, LaunchFailures, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

// A command processor that is not there is error 53, the number of the missing configuration
// file: the trap explains the file and asks for the port, the transfer is abandoned. The trap
// stays at work until the next restart, so the same failure once more is the fatal report.
TEST(CommandProcessorEndToEnd, AMissingOneAsksForThePortAndThenEndsWithTheFatalReport) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("DSZ");
  e2e::SessionOptions options;
  options.setEnv.emplace_back("COMSPEC", "  " + run.BinPath() + "/NOPE.COM");
  e2e::PtySession& vkar = StartAtMainScreen(run, options);

  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(10, 1, "What is your com port -->"));
  EXPECT_EQ(vkar.Text(6, 1, 67), "You have to create a VKAR.CNF file tellin' the system what COM port");
  EXPECT_EQ(vkar.Text(8, 1, 67), "port is, but please create  the file.   See the docs for more info.");
  EXPECT_EQ(run.ReadFile("rec.bat"), "DSZ port 2 rz\r\n");
  vkar.SendKeys("3\r");
  ASSERT_TRUE(vkar.WaitForText(13, 25, kMainTitle));

  // The port typed at the question is the one the next command line carries.
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(7, 1, "Error 53  at pgm-ctr:")) << vkar.RowText(6) << "\n" << vkar.RowText(7);
  e2e::ExpectExitZero(vkar);
  EXPECT_EQ(run.ReadFile("rec.bat"), "DSZ port 3 rz\r\n");
  EXPECT_FALSE(run.Exists("DSZ.args"));
  EXPECT_EQ(vkar.RawOutput().find("TRANSFER COMPLETE"), std::string::npos);
  const std::string report = vkar.RowText(7);
  EXPECT_EQ(report.find("Error 53  at pgm-ctr: "), 0u) << report;
  EXPECT_EQ(vkar.Cell(7, 1).fg, 7);
}

}  // namespace
