// The start of build/vkar before anything is shown: its options, and the environment it refuses.
// Whatever ends here leaves the terminal exactly as it was: no byte of an escape sequence, the
// tty's modes unchanged.

#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::ExpectExit;
using e2e::PtySession;
using e2e::SessionOptions;
using e2e::VkarRun;

// The modes of a fresh pseudo-terminal, as a program that does nothing leaves them.
termios UntouchedModes() {
  SessionOptions options;
  options.argv = {"/bin/true"};
  PtySession session(options);
  session.WaitExit();
  return session.Modes();
}

void ExpectTerminalUntouched(const PtySession& session) {
  static const termios untouched = UntouchedModes();
  const termios modes = session.Modes();
  EXPECT_EQ(modes.c_iflag, untouched.c_iflag);
  EXPECT_EQ(modes.c_oflag, untouched.c_oflag);
  EXPECT_EQ(modes.c_cflag, untouched.c_cflag);
  EXPECT_EQ(modes.c_lflag, untouched.c_lflag);
  EXPECT_EQ(std::memcmp(modes.c_cc, untouched.c_cc, sizeof modes.c_cc), 0);
  const std::string raw = session.RawOutput();
  EXPECT_EQ(raw.find('\x1b'), std::string::npos) << "no escape sequence: " << raw;
}

int CountOf(const std::string& text, char c) { return static_cast<int>(std::count(text.begin(), text.end(), c)); }

std::string ReadSource(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The environment variables the checkout's program and drivers read: every VKAR_ name in the
// drivers (VKAR_PORT<N> for the port's), and every name the program's sources give getenv (the
// tests' own stand-ins and harness apart).
std::set<std::string> VariablesTheSourcesRead() {
  namespace fs = std::filesystem;
  const fs::path checkout = VKAR_SOURCE_DIR;
  std::set<std::string> names;
  const std::regex driverName("VKAR_[A-Z_]*[A-Z]");
  for (const fs::directory_entry& entry : fs::directory_iterator(checkout / "drivers")) {
    if (!entry.is_regular_file()) continue;
    const std::string text = ReadSource(entry.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), driverName); it != std::sregex_iterator(); ++it)
      names.insert(it->str() == "VKAR_PORT" ? "VKAR_PORT<N>" : it->str());
  }
  const std::regex programName("getenv\\(\"([A-Z_]+)\"\\)");
  for (auto entry = fs::recursive_directory_iterator(checkout); entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string name = entry->path().filename().string();
    if (entry->is_directory() && (name.starts_with(".") || name.starts_with("build") || name == "tests" ||
                                  name == "bench" || name == "fuzz" || name == "testing")) {
      entry.disable_recursion_pending();
      continue;
    }
    if (!name.ends_with(".cpp") || name.ends_with("_test.cpp")) continue;
    const std::string text = ReadSource(entry->path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), programName); it != std::sregex_iterator(); ++it)
      names.insert((*it)[1].str());
  }
  return names;
}

struct ArgumentsCase {
  const char* what;
  std::vector<std::string> arguments;
};
void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.what; }

// --help and --version write to standard output (here the terminal, in its own modes: a line
// feed comes out as CR LF) and end with 0.
class HelpAndVersion : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(HelpAndVersion, PrintAndEndWithZeroWithoutTouchingTheTerminal) {
  VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nYES\r\n");
  PtySession& session = run.Start({}, GetParam().arguments);
  ExpectExit(session, 0);
  ExpectTerminalUntouched(session);
  const std::string raw = session.RawOutput();
  if (std::string(GetParam().what).ends_with("version")) {
    std::smatch version;
    ASSERT_TRUE(std::regex_match(raw, version, std::regex("vkar ([0-9]+\\.[0-9]+\\.[0-9]+)\r\n"))) << raw;
    // The manual's foot names the same version.
    const std::string manual = ReadSource(std::filesystem::path(VKAR_SOURCE_DIR) / "vkar.1");
    EXPECT_NE(manual.find("\n.Os V-KAR " + version[1].str() + "\n"), std::string::npos);
  } else {
    EXPECT_EQ(raw.rfind("usage: vkar [--help | --version]\r\n", 0), 0u) << raw;
    for (const char* name : {"vkar.cnf", "man vkar"}) EXPECT_NE(raw.find(name), std::string::npos) << name;
    // Every variable the program and its drivers read, each at the start of its entry.
    const std::set<std::string> variables = VariablesTheSourcesRead();
    for (const char* known : {"VKAR_SOUND", "VKAR_PORT<N>", "VKAR_ANSWER_SECONDS", "VKAR_COMPORT", "COMSPEC",
                              "ESCDELAY", "TERM"})
      EXPECT_EQ(variables.count(known), 1u) << known << " is no longer read: the search missed it";
    for (const std::string& name : variables)
      EXPECT_TRUE(std::regex_search(raw, std::regex("\r\n  " + name + "( |\r\n)"))) << name << " is not in --help";
    // Each has its entry in the manual's ENVIRONMENT section too.
    const std::string manual = ReadSource(std::filesystem::path(VKAR_SOURCE_DIR) / "vkar.1");
    const std::size_t section = manual.find("\n.Sh ENVIRONMENT\n");
    ASSERT_NE(section, std::string::npos);
    const std::string environment = manual.substr(section, manual.find("\n.Sh ", section + 1) - section);
    for (const std::string& name : variables) {
      // An entry of its own, or one of the names of an entry that has several.
      const std::string pattern = name == "VKAR_PORT<N>" ? "\n\\.It Ev VKAR_PORT Ns Ar n\n"
                                                          : "\n\\.It (Ev [A-Z_]+ , )*Ev " + name + "( , Ev [A-Z_]+)*\n";
      EXPECT_TRUE(std::regex_search(environment, std::regex(pattern))) << name << " is not in the manual's ENVIRONMENT";
    }
    // The checkout's manual beside the build directory, the build tree's drivers inside it.
    const std::string checkout = std::filesystem::path(VKAR_BUILD_DIR).parent_path().string();
    EXPECT_NE(raw.find("man " + checkout + "/vkar.1)\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Drivers: " + std::string(VKAR_BUILD_DIR) + "/drivers\r\n"), std::string::npos) << raw;
    for (std::size_t start = 0, end; (end = raw.find("\r\n", start)) != std::string::npos; start = end + 2)
      EXPECT_LE(end - start, 80u) << raw.substr(start, end - start);
  }
  EXPECT_TRUE(run.SoundLog().empty()) << "the speaker was never opened";
  EXPECT_FALSE(run.Exists("sound.log"));
}

const ArgumentsCase kHelpAndVersion[] = {
    {"long_help", {"--help"}},
    {"short_help", {"-h"}},
    {"long_version", {"--version"}},
    {"short_version", {"-V"}},
    {"abbreviated_version", {"--vers"}},
};

std::string ArgumentsName(const testing::TestParamInfo<ArgumentsCase>& param) { return param.param.what; }

INSTANTIATE_TEST_SUITE_P(OptionsEndToEnd, HelpAndVersion, testing::ValuesIn(kHelpAndVersion), ArgumentsName);

// A start that cannot go ahead: one line on standard error, status 2, and nothing else.
void ExpectOneLineAndStatusTwo(VkarRun& run, PtySession& session, const std::string& saying) {
  ExpectExit(session, 2);
  ExpectTerminalUntouched(session);
  const std::string raw = session.RawOutput();
  EXPECT_EQ(raw.rfind("vkar: ", 0), 0u) << raw;
  EXPECT_EQ(CountOf(raw, '\n'), 1) << raw;
  EXPECT_EQ(raw.substr(raw.size() - std::min<std::size_t>(raw.size(), 2)), "\r\n") << raw;
  EXPECT_NE(raw.find(saying), std::string::npos) << raw;
  EXPECT_FALSE(run.Exists("sound.log")) << "no file is made before the checks pass";
}

// Standard input or output that is no terminal: the start cannot go ahead either. (A sound
// file is checked by making it, before the terminal: here there is none.)
TEST(OptionsEndToEnd, NoTerminalIsOneLineOnStandardErrorAndStatusTwo) {
  struct Case {
    bool stdinNull, stdoutNull;
    const char* line;
  };
  const Case cases[] = {{true, false, "vkar: standard input is not a terminal\r\n"},
                        {false, true, "vkar: standard output is not a terminal\r\n"},
                        {true, true, "vkar: standard input is not a terminal\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    VkarRun run;
    run.WriteFile("vkar.cnf", "2\r\nYES\r\n");
    SessionOptions options;
    options.stdinFromDevNull = c.stdinNull;
    options.stdoutToDevNull = c.stdoutNull;
    options.setEnv.push_back({"VKAR_SOUND", "none"});
    PtySession& session = run.Start(options);
    ExpectOneLineAndStatusTwo(run, session, c.line);
    EXPECT_EQ(session.RawOutput(), c.line);
  }
}

class UsageError : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(UsageError, OneUsageLineOnStandardErrorAndStatusTwo) {
  VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nYES\r\n");
  SessionOptions options;
  options.stdoutToDevNull = true;  // what comes to the terminal is standard error's
  PtySession& session = run.Start(options, GetParam().arguments);
  ExpectOneLineAndStatusTwo(run, session, "; usage: vkar [--help | --version]");
}

const ArgumentsCase kUsageErrors[] = {
    {"unknown_long_option", {"--frobnicate"}},
    {"unknown_short_option", {"-x"}},
    {"an_argument", {"vkar.cnf"}},
    {"help_with_a_value", {"--help=yes"}},
    {"help_and_an_argument", {"--help", "extra"}},
    {"an_argument_after_the_end_of_options", {"--", "x"}},
    {"an_unknown_letter_in_a_group", {"-Vq"}},
};

INSTANTIATE_TEST_SUITE_P(OptionsEndToEnd, UsageError, testing::ValuesIn(kUsageErrors), ArgumentsName);

struct EnvironmentCase {
  const char* what;
  const char* name;
  std::string value;  // "@" stands for the run's directory
  const char* saying;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name << "=" << c.value; }

class EnvironmentRefused : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentRefused, OneLineThatSaysWhatIsWrongAndStatusTwo) {
  const EnvironmentCase& c = GetParam();
  VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nYES\r\n");
  std::string value = c.value;
  if (const std::size_t at = value.find('@'); at != std::string::npos) value.replace(at, 1, run.Dir());
  SessionOptions options;
  options.stdoutToDevNull = true;
  options.setEnv.push_back({c.name, value});
  // A valid log beside a wrong ESCDELAY: it must not be made either.
  if (std::string(c.name) != "VKAR_SOUND") options.setEnv.push_back({"VKAR_SOUND", "log:" + run.SoundLogPath()});
  PtySession& session = run.Start(options);
  ExpectOneLineAndStatusTwo(run, session, c.saying);
  EXPECT_FALSE(run.Exists("missing/x.log"));
}

const EnvironmentCase kEnvironmentRefused[] = {
    {"sound_misspelt", "VKAR_SOUND", "wave:x.wav",
     "VKAR_SOUND=wave:x.wav names no speaker; use auto, alsa, none, wav:PATH or log:PATH"},
    {"sound_in_capitals", "VKAR_SOUND", "NONE", "VKAR_SOUND=NONE names no speaker"},
    {"wav_without_a_path", "VKAR_SOUND", "wav:", "VKAR_SOUND=wav: needs a file name"},
    {"log_without_a_path", "VKAR_SOUND", "log:", "VKAR_SOUND=log: needs a file name"},
    {"log_in_a_missing_directory", "VKAR_SOUND", "log:@/missing/x.log",
     "/missing/x.log: No such file or directory; name a file that can be created, or use auto, alsa or none"},
    {"wav_that_is_a_directory", "VKAR_SOUND", "wav:@", "cannot create"},
    {"escdelay_words", "ESCDELAY", "fast", "ESCDELAY=fast is not a number of milliseconds from 0 to 1000"},
    {"escdelay_too_long", "ESCDELAY", "1001", "ESCDELAY=1001 is not a number of milliseconds from 0 to 1000"},
    {"escdelay_negative", "ESCDELAY", "-1", "ESCDELAY=-1 is not a number"},
    {"term_dumb", "TERM", "dumb", "TERM=dumb cannot show the screen; use an xterm-like terminal or the Linux console"},
    {"term_emacs", "TERM", "emacs", "TERM=emacs cannot show the screen"},
    {"term_unknown", "TERM", "unknown", "TERM=unknown cannot show the screen"},
};

std::string EnvironmentName(const testing::TestParamInfo<EnvironmentCase>& param) { return param.param.what; }

INSTANTIATE_TEST_SUITE_P(OptionsEndToEnd, EnvironmentRefused, testing::ValuesIn(kEnvironmentRefused),
                         EnvironmentName);

// The values allowed start the program as usual, and its ends exit with 0: the audio device
// that does not open (a build machine has none) is silence, never an error.
class EnvironmentAccepted : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentAccepted, TheMainScreenAndRExitWithZero) {
  const EnvironmentCase& c = GetParam();
  VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  SessionOptions options;
  options.setEnv.push_back({c.name, c.value});
  PtySession& session = run.Start(options);
  ASSERT_TRUE(e2e::WaitForMainScreen(session)) << session.RawOutput();
  session.SendKeys("r");
  ExpectExit(session, 0);
}

const EnvironmentCase kEnvironmentAccepted[] = {
    {"sound_auto", "VKAR_SOUND", "auto", ""},    {"sound_alsa", "VKAR_SOUND", "alsa", ""},
    {"sound_none", "VKAR_SOUND", "none", ""},    {"sound_empty", "VKAR_SOUND", "", ""},
    {"escdelay_zero", "ESCDELAY", "0", ""},      {"escdelay_most", "ESCDELAY", "1000", ""},
    {"escdelay_empty", "ESCDELAY", "", ""},
};

INSTANTIATE_TEST_SUITE_P(OptionsEndToEnd, EnvironmentAccepted, testing::ValuesIn(kEnvironmentAccepted),
                         EnvironmentName);

// A terminal that cannot show the screen is told so on the terminal itself: one line, no byte of
// an escape sequence, the modes as found; nothing else of the program ran.
TEST(OptionsEndToEnd, ADumbTerminalOnBothStreamsGetsOnlyTheLine) {
  VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nYES\r\n");
  SessionOptions options;
  options.setEnv.push_back({"TERM", "dumb"});
  options.setEnv.push_back({"VKAR_SOUND", "log:" + run.SoundLogPath()});
  PtySession& session = run.Start(options);
  ExpectOneLineAndStatusTwo(run, session, "TERM=dumb cannot show the screen");
  EXPECT_EQ(session.RawOutput().find('\x1b'), std::string::npos) << session.RawOutput();
}

// Without TERM the terminal is taken as xterm-like: the screen with its OSC 4 palette.
TEST(OptionsEndToEnd, WithoutTermTheScreenComesAsOnAnXtermLikeTerminal) {
  VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  SessionOptions options;
  options.unsetEnv.push_back("TERM");
  PtySession& session = run.Start(options);
  ASSERT_TRUE(e2e::WaitForMainScreen(session)) << session.RawOutput();
  EXPECT_NE(session.RawOutput().find("\x1b]4;0;rgb:00/00/00;"), std::string::npos);
  session.SendKeys("r");
  ExpectExit(session, 0);
}

// The end of the running program is 0 whatever ends it; the port message included.
TEST(OptionsEndToEnd, TheRefusedPortStillExitsWithZero) {
  VkarRun run;
  run.WriteFile("vkar.cnf", "5\r\nNO\r\n");
  PtySession& session = run.Start();
  ExpectExit(session, 0);
  EXPECT_NE(session.RawOutput().find("IS NOT."), std::string::npos);
}

}  // namespace
