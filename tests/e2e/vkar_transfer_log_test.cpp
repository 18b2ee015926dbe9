// The drivers' transfer log: one line a file after a send, a receive that renamed what came and
// a receive that failed, in the default place or VKAR_LOG's; a log that cannot be written said
// once without a transfer failing for it; the lines of two drivers at once whole.

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "loopback_line.h"
#include "vkar_run.h"

namespace {

using e2e::Milliseconds;

constexpr Milliseconds kTransfer{90000};
const std::string kDrivers = std::string(VKAR_BUILD_DIR) + "/drivers";
using Env = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A log line's fields, without its time, which is checked for its form.
std::vector<std::string> FieldsAfterTime(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  EXPECT_TRUE(std::regex_match(fields[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << line;
  fields.erase(fields.begin());
  return fields;
}

int ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// One adapter at a time on its own loopback line, the far end in remote/.
class TransferLog : public testing::Test {
 protected:
  void SetUp() override {
    line_ = e2e::LineWithRemoteDir(run_.Dir());
    ASSERT_TRUE(line_->Ready()) << line_->Log();
  }

  // The adapter with env, no log settings but those given; waits until it has said `ready`.
  e2e::PtySession& Start(std::vector<std::string> args, Env env, const std::string& ready, long long sizeLimit = -1) {
    e2e::SessionOptions options;
    options.fileSizeLimit = sizeLimit;
    options.argv = {kDrivers + "/" + args[0]};
    options.argv.insert(options.argv.end(), args.begin() + 1, args.end());
    options.workingDirectory = run_.Dir();
    options.unsetEnv = {"VKAR_ANSWER_SECONDS", "VKAR_LOG", "XDG_STATE_HOME", "HOME"};
    // The line's lock file in the run's own directory: the lines of tests run at once share a name.
    options.setEnv = {{"VKAR_PORT2", line_->Local()}, {"VKAR_COMPORT", "2"}, {"VKAR_LOCK_DIR", run_.Dir()}};
    for (auto& setting : env) options.setEnv.push_back(std::move(setting));
    adapter_ = std::make_unique<e2e::PtySession>(std::move(options));
    EXPECT_TRUE(adapter_->WaitUntil([&] { return Output().find(ready) != std::string::npos; }, kTransfer)) << Output();
    return *adapter_;
  }

  int End() {
    const e2e::ExitStatus status = adapter_->WaitExit(kTransfer);
    EXPECT_TRUE(status.finished && status.exited) << Output();
    return status.code;
  }

  e2e::LoopbackLine::Remote Remote(const std::vector<std::string>& argv) {
    return line_->RunRemote(argv, run_.PathOf("remote"), run_.PathOf("remote.log"));
  }
  std::string Output() const { return adapter_ ? adapter_->RawOutput() : std::string(); }
  std::string Log(const std::string& path) const { return e2e::ReadWholeFile(path) + "\n--- driver:\n" + Output(); }

  e2e::VkarRun run_;
  std::unique_ptr<e2e::LoopbackLine> line_;
  std::unique_ptr<e2e::PtySession> adapter_;
};

// In XDG_STATE_HOME: its vkar folder made owner's only, the log the owner's, a line for each file.
TEST_F(TransferLog, ASendLogsEachFileInTheStateFolder) {
  run_.WriteFile("one.txt", std::string(3000, 'a'));
  run_.WriteFile("two.txt", std::string(500, 'b'));
  const std::string log = run_.PathOf("state/vkar/transfers.log");
  Start({"DSZ", "port", "2", "sz", "one.txt", "two.txt"}, {{"XDG_STATE_HOME", run_.PathOf("state")}}, "DSZ: sending");
  e2e::LoopbackLine::Remote receiver = Remote({"rz", "--binary"});
  ASSERT_EQ(End(), 0) << Output();
  EXPECT_EQ(receiver.Wait(kTransfer), 0);
  const std::vector<std::string> lines = LinesOf(e2e::ReadWholeFile(log));
  ASSERT_EQ(lines.size(), 2u) << Log(log);
  const std::vector<std::vector<std::string>> want = {
      {"sent", "Zmodem", line_->Local(), "3000 bytes", "", "one.txt", "-"},
      {"sent", "Zmodem", line_->Local(), "500 bytes", "", "two.txt", "-"},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::vector<std::string> fields = FieldsAfterTime(lines[i]);
    ASSERT_EQ(fields.size(), 7u) << lines[i];
    EXPECT_TRUE(std::regex_match(fields[4], std::regex(R"(\d+ s)"))) << lines[i];
    fields[4] = "";
    EXPECT_EQ(fields, want[i]) << lines[i];
  }
  EXPECT_EQ(ModeOf(run_.PathOf("state/vkar")), 0700);
  EXPECT_EQ(ModeOf(log), 0600);
}

// Without XDG_STATE_HOME, under HOME: the names as the far end gave them and as they are kept.
TEST_F(TransferLog, AReceiveLogsTheNameGivenAndTheNameKept) {
  run_.WriteFile("welcome.txt", "the user's own\n");
  std::ofstream(run_.PathOf("remote/welcome.txt")) << "hello\n";
  std::ofstream(run_.PathOf("remote/.bashrc")) << "echo hi\n";
  std::filesystem::create_directory(run_.PathOf("home"));
  const std::string log = run_.PathOf("home/.local/state/vkar/transfers.log");
  Start({"DSZ", "port", "2", "rz"}, {{"HOME", run_.PathOf("home")}}, "DSZ: receiving by Zmodem");
  e2e::LoopbackLine::Remote sender = Remote({"sz", "--binary", "welcome.txt", ".bashrc"});
  ASSERT_EQ(End(), 0) << Output();
  EXPECT_EQ(sender.Wait(kTransfer), 0);
  const std::vector<std::string> lines = LinesOf(e2e::ReadWholeFile(log));
  ASSERT_EQ(lines.size(), 2u) << Log(log);
  // In the order they were put in place, by name.
  std::vector<std::string> first = FieldsAfterTime(lines[0]);
  std::vector<std::string> second = FieldsAfterTime(lines[1]);
  ASSERT_EQ(first.size(), 7u);
  ASSERT_EQ(second.size(), 7u);
  second[4] = first[4] = "";
  EXPECT_EQ(first, (std::vector<std::string>{"received", "Zmodem", line_->Local(), "8 bytes", "", ".bashrc", "_bashrc"}));
  EXPECT_EQ(second,
            (std::vector<std::string>{"received", "Zmodem", line_->Local(), "6 bytes", "", "welcome.txt", "welcome.txt.1"}));
  for (const char* folder : {"home/.local", "home/.local/state", "home/.local/state/vkar"})
    EXPECT_EQ(ModeOf(run_.PathOf(folder)), 0700) << folder;
}

// A receive nobody sends to fails; the log says so and why, in a few words, in VKAR_LOG.
TEST_F(TransferLog, AFailedReceiveLogsWhy) {
  const std::string log = run_.PathOf("my.log");
  run_.WriteFile("my.log", "an earlier line\n");
  Start({"wxterm"}, {{"VKAR_LOG", log}, {"VKAR_ANSWER_SECONDS", "2"}, {"XDG_STATE_HOME", run_.PathOf("state")}},
        "send or receive");
  adapter_->SendKeys("r\rnothing.bin\r");
  EXPECT_EQ(End(), 1) << Output();
  const std::vector<std::string> lines = LinesOf(e2e::ReadWholeFile(log));
  ASSERT_EQ(lines.size(), 2u) << Log(log);
  EXPECT_EQ(lines[0], "an earlier line");
  const std::vector<std::string> fields = FieldsAfterTime(lines[1]);
  EXPECT_EQ(fields, (std::vector<std::string>{"failed: no answer", "Xmodem", line_->Local(), "0 bytes", fields[4],
                                              "nothing.bin", "-"}))
      << lines[1];
  EXPECT_FALSE(std::filesystem::exists(run_.PathOf("state"))) << "VKAR_LOG is the log";
}

// VKAR_LOG= keeps no log at all.
TEST_F(TransferLog, AnEmptyVkarLogKeepsNone) {
  Start({"wxterm"}, {{"VKAR_LOG", ""}, {"VKAR_ANSWER_SECONDS", "1"}, {"XDG_STATE_HOME", run_.PathOf("state")}},
        "send or receive");
  adapter_->SendKeys("r\rnothing.bin\r");
  EXPECT_EQ(End(), 1) << Output();
  EXPECT_FALSE(std::filesystem::exists(run_.PathOf("state")));
  EXPECT_EQ(Output().find("transfer log"), std::string::npos) << Output();
}

// A log that cannot be written: a link (never followed), a directory, a path through a file, a
// FIFO nobody reads (never waited on), one at the largest size the driver may write. Said once;
// the transfer ends as it would have.
struct Unwritable {
  const char* what;
  const char* why;
  long long sizeLimit = -1;  // the largest file the driver may write (ulimit -f)
};
void PrintTo(const Unwritable& c, std::ostream* os) { *os << c.what; }

class UnwritableLog : public TransferLog, public testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableLog, IsSaidOnceAndTheTransferGoesOn) {
  const std::string what = GetParam().what;
  const std::string path = run_.PathOf("bad.log");
  run_.WriteFile("target", "untouched\n");
  if (what == "link") {
    std::filesystem::create_symlink(run_.PathOf("target"), path);
  } else if (what == "directory") {
    std::filesystem::create_directory(path);
  } else if (what == "fifo") {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  } else if (what == "full") {
    run_.WriteFile("bad.log", std::string(static_cast<std::size_t>(GetParam().sizeLimit), 'x'));
  }
  const std::string given = what == "under a file" ? run_.PathOf("target") + "/transfers.log" : path;
  run_.WriteFile("one.txt", "some bytes\n");
  Start({"DSZ", "port", "2", "sz", "one.txt"}, {{"VKAR_LOG", given}}, "DSZ: sending", GetParam().sizeLimit);
  e2e::LoopbackLine::Remote receiver = Remote({"rz", "--binary"});
  EXPECT_EQ(End(), 0) << Output();
  EXPECT_EQ(receiver.Wait(kTransfer), 0);
  const std::string said = "DSZ: the transfer log " + given + " cannot be written (" + GetParam().why +
                           "); this transfer is not in it";
  const std::string output = Output();
  const std::size_t at = output.find(said);
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find("transfer log", at + said.size()), std::string::npos) << "said once:\n" << output;
  EXPECT_NE(output.find("DSZ: sent 1 file, 11 bytes"), std::string::npos) << output;
  EXPECT_EQ(run_.ReadFile("target"), "untouched\n");
}

INSTANTIATE_TEST_SUITE_P(Paths, UnwritableLog,
                         testing::Values(Unwritable{"link", "it is a symbolic link"},
                                         Unwritable{"directory", "Is a directory"},
                                         Unwritable{"under a file", "Not a directory"},
                                         Unwritable{"fifo", "No such device or address"},
                                         Unwritable{"full", "File too large", 4096}),
                         [](const testing::TestParamInfo<Unwritable>& param) {
                           std::string name;
                           for (const char c : std::string(param.param.what))
                             if (c != ' ') name += c;
                           return name;
                         });

// Two sends at once, each of many files, into one log: every line whole, every file there once.
TEST(TransferLogs, OfTwoDriversAtOnceNeverMix) {
  constexpr int kFiles = 60;
  e2e::VkarRun run;
  const std::string log = run.PathOf("shared.log");
  std::vector<std::unique_ptr<e2e::LoopbackLine>> lines;
  std::vector<std::unique_ptr<e2e::PtySession>> adapters;
  std::vector<e2e::LoopbackLine::Remote> receivers;
  for (int side = 0; side < 2; ++side) {
    const std::string dir = run.PathOf("side" + std::to_string(side));
    std::filesystem::create_directories(dir + "/files");
    lines.push_back(e2e::LineWithRemoteDir(dir));
    ASSERT_TRUE(lines.back()->Ready()) << lines.back()->Log();
    e2e::SessionOptions options;
    options.argv = {kDrivers + "/DSZ", "port", "2", "sz"};
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "side" + std::to_string(side) + "-file" + std::to_string(i) + "-" + std::string(40, 'x');
      std::ofstream(dir + "/files/" + name) << name;
      options.argv.push_back(name);
    }
    options.workingDirectory = dir + "/files";
    options.unsetEnv = {"VKAR_ANSWER_SECONDS"};
    options.setEnv = {{"VKAR_PORT2", lines.back()->Local()}, {"VKAR_LOG", log}, {"VKAR_LOCK_DIR", dir}};
    receivers.push_back(lines.back()->RunRemote({"rz", "--binary"}, dir + "/remote", dir + "/remote.log"));
    adapters.push_back(std::make_unique<e2e::PtySession>(std::move(options)));
  }
  for (auto& adapter : adapters) {
    const e2e::ExitStatus status = adapter->WaitExit(kTransfer);
    EXPECT_TRUE(status.exited && status.code == 0) << adapter->RawOutput();
  }
  const std::string text = e2e::ReadWholeFile(log);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> names;
  for (const std::string& line : LinesOf(text)) {
    const std::vector<std::string> fields = FieldsAfterTime(line);
    ASSERT_EQ(fields.size(), 7u) << line;
    EXPECT_EQ(fields[0], "sent") << line;
    EXPECT_EQ(fields[3], std::to_string(fields[5].size()) + " bytes") << line;
    names.push_back(fields[5]);
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u * kFiles) << text;
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << text;
}

}  // namespace
