// Transfers that go wrong, and what a user sees of a transfer while it runs: the adapters in
// drivers/ run on a loopback serial line with plain lrzsz on the far end, often a slow far end
// (pv), which is stopped, killed or starved part-way. Nothing may be lost in silence, nothing
// may hang, and nothing of the adapter may be left behind.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "loopback_line.h"
#include "test_bytes.h"
#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::BinaryBytes;
using e2e::Milliseconds;

constexpr Milliseconds kTransfer{90000};
// From the moment the far end dies to the adapter's end: the answer time (at most 9 s), the
// grace before KILL and a loaded machine.
constexpr Milliseconds kStallEnd{20000};
// From a Ctrl-C to the adapter's end, on a loaded machine.
constexpr Milliseconds kStopEnd{5000};

const std::string kDrivers = std::string(VKAR_BUILD_DIR) + "/drivers";  // the checkout's adapters, built

// The processes whose process group is pgid.
std::vector<std::string> ProcessesInGroup(pid_t pgid) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = e2e::ReadWholeFile(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long ppid = 0, group = 0;
    fields >> state >> ppid >> group;
    if (group == pgid && state != "Z") found.push_back(name + " " + stat.substr(0, close + 1));
  }
  return found;
}

// The byte counts of "name: N of TOTAL bytes" progress lines in the order shown.
std::vector<long> ProgressCounts(const std::string& output, const std::string& name, std::size_t total) {
  std::vector<long> counts;
  const std::regex line(std::regex_replace(name, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                        ": ([0-9]+) " + (total ? "of " + std::to_string(total) + " " : std::string()) + "bytes");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
    counts.push_back(std::stol((*it)[1]));
  }
  return counts;
}

bool Grows(const std::vector<long>& counts, long below) {
  std::vector<long> between;
  for (long count : counts) {
    if (count > 0 && count < below) between.push_back(count);
  }
  return between.size() >= 2 && std::is_sorted(between.begin(), between.end()) && between.front() < between.back();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

enum class Way { kZmodemSend, kZmodemReceive, kXmodemSend, kXmodemReceive };

// An adapter run directly in a pseudo-terminal on a loopback line, with its own TMPDIR, the
// far end in remote/.
class DriverLine : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(run_.PathOf("tmp"));
    line_ = e2e::LineWithRemoteDir(run_.Dir());
    ASSERT_TRUE(line_->Ready()) << line_->Log();
  }

  e2e::PtySession& StartAdapter(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
                                const std::string& dir = "") {
    e2e::SessionOptions options;
    options.argv = {kDrivers + "/" + args[0]};
    options.argv.insert(options.argv.end(), args.begin() + 1, args.end());
    options.workingDirectory = dir.empty() ? run_.Dir() : dir;
    options.unsetEnv = {"VKAR_ANSWER_SECONDS", "COMSPEC"};
    options.setEnv = {{"VKAR_PORT2", line_->Local()}, {"VKAR_COMPORT", "2"}, {"TMPDIR", run_.PathOf("tmp")}};
    for (auto& setting : env) options.setEnv.push_back(std::move(setting));
    adapter_ = std::make_unique<e2e::PtySession>(std::move(options));
    return *adapter_;
  }

  // Starts the way's adapter for `name` (sent from the run's directory, or received into it).
  e2e::PtySession& StartWay(Way way, const std::string& name, std::vector<std::pair<std::string, std::string>> env = {},
                            const std::string& dir = "") {
    switch (way) {
      case Way::kZmodemSend: return StartAdapter({"DSZ", "port", "2", "sz", name}, std::move(env), dir);
      case Way::kZmodemReceive: return StartAdapter({"DSZ", "port", "2", "rz"}, std::move(env), dir);
      case Way::kXmodemSend: {
        e2e::PtySession& adapter = StartAdapter({"wxterm"}, std::move(env), dir);
        adapter.SendKeys("s\r" + name + "\r");
        return adapter;
      }
      case Way::kXmodemReceive: {
        e2e::PtySession& adapter = StartAdapter({"wxterm"}, std::move(env), dir);
        adapter.SendKeys("r\r" + name + "\r");
        return adapter;
      }
    }
    return *adapter_;
  }

  // The far end's side of the way: it receives (into remote/) or sends remote/name.
  e2e::LoopbackLine::Remote StartFarEnd(Way way, const std::string& name, long bytesPerSecond) {
    switch (way) {
      case Way::kZmodemSend: return Remote({"rz", "--binary"}, bytesPerSecond);
      case Way::kZmodemReceive: return Remote({"sz", "--binary", name}, bytesPerSecond);
      case Way::kXmodemSend: return Remote({"rx", "--binary", "--with-crc", name}, bytesPerSecond);
      case Way::kXmodemReceive: return Remote({"sx", "--binary", name}, bytesPerSecond);
    }
    return Remote({"true"}, 0);
  }

  // The adapter and its far end started in the order the protocol needs: a receiver waits for
  // its sender, an Xmodem sender waits to be asked.
  e2e::LoopbackLine::Remote StartTransfer(Way way, const std::string& name, long bytesPerSecond,
                                          std::vector<std::pair<std::string, std::string>> env = {},
                                          const std::string& dir = "") {
    if (way == Way::kXmodemReceive) {
      e2e::LoopbackLine::Remote far = StartFarEnd(way, name, bytesPerSecond);
      // The adapter's answer time runs from its start: it starts once the sender is there to
      // answer, however long a loaded machine takes to start it, so that a sender slow to start
      // is never taken for one that stopped answering.
      const std::string log = run_.PathOf("remote.log");
      EXPECT_TRUE(e2e::WaitForChange(
          run_.Dir(),
          [&] { return e2e::ReadWholeFile(log).find("Give your local XMODEM receive command now") != std::string::npos; },
          kTransfer))
          << e2e::ReadWholeFile(log);
      StartWay(way, name, std::move(env), dir);
      return far;
    }
    e2e::PtySession& adapter = StartWay(way, name, std::move(env), dir);
    const char* ready = way == Way::kZmodemSend     ? "DSZ: sending"
                        : way == Way::kXmodemSend   ? "wxterm: start the Xmodem receive on the remote side now"
                                                    : "DSZ: receiving by Zmodem";
    EXPECT_TRUE(adapter.WaitUntil([&] { return adapter.RawOutput().find(ready) != std::string::npos; }, kTransfer))
        << adapter.RawOutput();
    return StartFarEnd(way, name, bytesPerSecond);
  }

  e2e::LoopbackLine::Remote Remote(const std::vector<std::string>& argv, long bytesPerSecond) {
    return line_->RunRemote(argv, run_.PathOf("remote"), run_.PathOf("remote.log"), bytesPerSecond);
  }

  // The answer time a stall test gives the adapter: more than a live far end is silent for on a
  // loaded machine. There lrzsz's Xmodem loses a block every few hundred, with or without V-KAR
  // or pv between sx and rx; rx asks for it again after its own 5 s wait and a second of quiet,
  // so that an Xmodem receive needs more than those 6 s. 5 s is enough for the other ways: sx
  // asks again within a second of the answer time, and Zmodem streams.
  static int StallSeconds(Way way) { return way == Way::kXmodemReceive ? 9 : 5; }

  // A transfer of `name` (`size` bytes, `total` of them shown as its size) through a slow far end
  // with the answer time at StallSeconds: once its progress shows, the far end is killed. What
  // the adapter said, once it has ended with status 1. The progress names the file as `shown`
  // when that is given (a name with backslashes shows each doubled).
  std::string StallPartWay(Way way, const std::string& name, std::size_t size, std::size_t total,
                           const std::string& shown = "") {
    e2e::LoopbackLine::Remote far =
        StartTransfer(way, name, 20000, {{"VKAR_ANSWER_SECONDS", std::to_string(StallSeconds(way))}});
    const std::string& progress = shown.empty() ? name : shown;
    EXPECT_TRUE(adapter_->WaitUntil(
                    [&] { return Grows(ProgressCounts(adapter_->RawOutput(), progress, total), size); }, kTransfer))
        << adapter_->RawOutput();
    far.Kill();
    const e2e::ExitStatus status = adapter_->WaitExit(kStallEnd);
    EXPECT_TRUE(status.finished) << adapter_->RawOutput();
    EXPECT_EQ(status.code, 1);
    return adapter_->RawOutput();
  }

  // Nothing of the adapter runs any more, and it left nothing in its temporary directory nor a
  // directory of files coming in.
  void ExpectNothingLeft() {
    EXPECT_EQ(Joined(ProcessesInGroup(adapter_->Pid())), "") << "processes of the adapter's group";
    EXPECT_TRUE(std::filesystem::is_empty(run_.PathOf("tmp")));
    for (const auto& entry : std::filesystem::directory_iterator(run_.Dir())) {
      EXPECT_EQ(entry.path().filename().string().rfind(".vkar-receiving", 0), std::string::npos) << entry.path();
    }
  }

  e2e::VkarRun run_;
  std::unique_ptr<e2e::LoopbackLine> line_;
  std::unique_ptr<e2e::PtySession> adapter_;
};

struct WayCase {
  const char* name;
  Way way;
  const char* adapter;  // its name in messages
  bool xmodem;
};
void PrintTo(const WayCase& c, std::ostream* os) { *os << c.name; }

const WayCase kWays[] = {
    {"ZmodemSend", Way::kZmodemSend, "DSZ", false},
    {"ZmodemReceive", Way::kZmodemReceive, "DSZ", false},
    {"XmodemSend", Way::kXmodemSend, "wxterm", true},
    {"XmodemReceive", Way::kXmodemReceive, "wxterm", true},
};
std::string WayName(const testing::TestParamInfo<WayCase>& p) { return p.param.name; }
bool Sends(Way way) { return way == Way::kZmodemSend || way == Way::kXmodemSend; }

class EveryWay : public DriverLine, public testing::WithParamInterface<WayCase> {};

// A slow far end: the file, the bytes done of the total, the rate and the time left, on one line
// that updates in place, its count growing while the transfer runs.
TEST_P(EveryWay, ShowsProgressOnOneLine) {
  const WayCase& c = GetParam();
  // A Zmodem sender streams ahead into the loopback's buffers (pipes, ptys, socat: some 200 KB)
  // and counts what it wrote: its count follows the far end only beyond them.
  const bool streams = c.way == Way::kZmodemSend;
  const std::size_t size = streams ? 1000000 : 200000;
  const std::string bytes = BinaryBytes(size, 7);
  std::ofstream(run_.PathOf(Sends(c.way) ? "slow.bin" : "remote/slow.bin"), std::ios::binary) << bytes;
  e2e::LoopbackLine::Remote far = StartTransfer(c.way, "slow.bin", streams ? 200000 : 40000);
  const e2e::ExitStatus status = adapter_->WaitExit(kTransfer);
  ASSERT_TRUE(status.finished);
  EXPECT_EQ(status.code, 0) << adapter_->RawOutput();
  EXPECT_EQ(far.Wait(kTransfer), 0);
  const std::string output = adapter_->RawOutput();
  // An Xmodem receiver knows no total; everyone else shows it.
  const bool totalKnown = c.way != Way::kXmodemReceive;
  const std::vector<long> counts = ProgressCounts(output, "slow.bin", totalKnown ? size : 0);
  EXPECT_TRUE(Grows(counts, size)) << output;
  EXPECT_NE(output.find(" kB/s"), std::string::npos) << output;
  if (totalKnown) {
    EXPECT_NE(output.find(" left"), std::string::npos) << output;
  }
  // In place: on the screen the file's progress holds one row.
  int rows = 0;
  for (int row = 1; row <= 25; ++row) rows += adapter_->RowText(row).find("slow.bin: ") != std::string::npos;
  EXPECT_EQ(rows, 1) << Screen(*adapter_);
  ExpectNothingLeft();
}

// The far end dies part-way: within a few seconds of VKAR_ANSWER_SECONDS the adapter says the
// remote side stopped answering and how far it came, keeps a partial file, and leaves nothing.
TEST_P(EveryWay, FarEndKilledPartWayIsGivenUpOn) {
  const WayCase& c = GetParam();
  const std::size_t size = 400000;
  const std::string bytes = BinaryBytes(size, 8);
  std::ofstream(run_.PathOf(Sends(c.way) ? "long.bin" : "remote/long.bin"), std::ios::binary) << bytes;
  const std::string output = StallPartWay(c.way, "long.bin", size, c.way == Way::kXmodemReceive ? 0 : size);
  EXPECT_NE(output.find(std::string(c.adapter) + ": " + (Sends(c.way) ? "sending" : "receiving")), std::string::npos);
  EXPECT_NE(output.find("the remote side stopped answering for " + std::to_string(StallSeconds(c.way)) + " s"),
            std::string::npos)
      << output;
  if (Sends(c.way)) {
    EXPECT_TRUE(std::regex_search(output, std::regex("; [1-9][0-9]* of 400000 bytes sent"))) << output;
  } else {
    ASSERT_TRUE(run_.Exists("long.bin.part")) << output;
    EXPECT_FALSE(run_.Exists("long.bin"));
    const std::string part = run_.ReadFile("long.bin.part");
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), size);
    EXPECT_EQ(part, bytes.substr(0, part.size())) << "the bytes that arrived, as sent";
    EXPECT_NE(output.find("kept as long.bin.part"), std::string::npos) << output;
    // Zmodem's offer gives the size and time a next receive goes on by; Xmodem has neither.
    EXPECT_EQ(run_.Exists(".vkar-parts/long.bin.part.info"), !c.xmodem) << output;
  }
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Adapters, EveryWay, testing::ValuesIn(kWays), WayName);

// A name that an awk program would read with escapes (\n, \b) is the same name from one second
// to the next: its stall is bounded like any other.
TEST_F(DriverLine, ANameWithBackslashesStallsLikeAnyOther) {
  const std::string name = "a\\new\\b.bin";
  const std::size_t size = 400000;
  std::ofstream(run_.PathOf(name), std::ios::binary) << BinaryBytes(size, 15);
  const std::string output = StallPartWay(Way::kZmodemSend, name, size, size, "a\\\\new\\\\b.bin");
  EXPECT_NE(output.find("the remote side stopped answering for 5 s"), std::string::npos) << output;
  ExpectNothingLeft();
}

// A far end slower than rx's writes: rx puts what arrives on disk 4096 bytes at a time, so that
// at 300 bytes a second the file there stands still for longer than the answer time (9 s) while
// its blocks come in. The receive is waited for to its end.
TEST_F(DriverLine, AnXmodemSenderSlowerThanRxWritesIsWaitedFor) {
  const std::string bytes = BinaryBytes(4200, 16);
  std::ofstream(run_.PathOf("remote/slow.bin"), std::ios::binary) << bytes;
  const std::string seconds = std::to_string(StallSeconds(Way::kXmodemReceive));
  e2e::LoopbackLine::Remote far = StartTransfer(Way::kXmodemReceive, "slow.bin", 300, {{"VKAR_ANSWER_SECONDS", seconds}});
  const e2e::ExitStatus status = adapter_->WaitExit(kTransfer);
  ASSERT_TRUE(status.finished);
  EXPECT_EQ(status.code, 0) << adapter_->RawOutput();
  EXPECT_EQ(far.Wait(kTransfer), 0);
  EXPECT_EQ(run_.ReadFile("slow.bin").substr(0, bytes.size()), bytes);
  ExpectNothingLeft();
}

// ---------------------------------------------------------------------------------------------
// A receive onto a file system that fills up: a failed transfer, the partial file kept under a
// name no one takes for the whole file, and the failed-run line in V-KAR.

struct FullCase {
  const char* name;
  const char* keys;         // typed at V-KAR's main menu
  std::vector<std::string> sender;  // on the far end
};
void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class FillingDisk : public testing::TestWithParam<FullCase> {
 protected:
  void TearDown() override {
    if (mounted_) umount2(run_.Dir().c_str(), MNT_DETACH);
  }
  e2e::VkarRun run_;
  bool mounted_ = false;
};

TEST_P(FillingDisk, ReceivingKeepsThePartAndFails) {
  const FullCase& c = GetParam();
  // The far end and the line live outside the small file system put over V-KAR's directory.
  e2e::VkarRun outside;
  std::filesystem::create_directory(outside.PathOf("line"));
  std::filesystem::create_directory(outside.PathOf("remote"));
  if (mount("tmpfs", run_.Dir().c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs mount here";
  mounted_ = true;
  std::filesystem::create_directory(run_.PathOf("bin"));
  run_.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  e2e::LoopbackLine line(outside.PathOf("line"));
  ASSERT_TRUE(line.Ready());
  const std::string bytes = BinaryBytes(2 * 1024 * 1024, 9);
  std::ofstream(outside.PathOf("remote/big.bin"), std::ios::binary) << bytes;

  e2e::SessionOptions options;
  options.setEnv = {{"VKAR_PORT2", line.Local()}, {"TMPDIR", outside.Dir()}, {"VKAR_SOUND", "none"}};
  e2e::PtySession& vkar = run_.Start(std::move(options));
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  std::unique_ptr<e2e::LoopbackLine::Remote> sender;
  vkar.SendKeys(c.keys);
  if (std::string(c.keys) == "w") {
    sender = std::make_unique<e2e::LoopbackLine::Remote>(
        line.RunRemote(c.sender, outside.PathOf("remote"), outside.PathOf("remote.log"), 400000));
    ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.RawOutput().find("send or receive") != std::string::npos; }, kTransfer));
    vkar.SendKeys("r\rbig.bin\r");
  } else {
    ASSERT_TRUE(vkar.WaitUntil([&] { return vkar.RawOutput().find("DSZ: receiving") != std::string::npos; }, kTransfer));
    sender = std::make_unique<e2e::LoopbackLine::Remote>(
        line.RunRemote(c.sender, outside.PathOf("remote"), outside.PathOf("remote.log"), 400000));
  }
  ASSERT_TRUE(vkar.WaitUntil([&] { return Screen(vkar).find("ended with status 1") != std::string::npos; }, kTransfer))
      << Screen(vkar);
  EXPECT_FALSE(run_.Exists("big.bin")) << "no cut-short file under the whole file's name";
  ASSERT_TRUE(run_.Exists("big.bin.part")) << vkar.RawOutput();
  const std::string part = run_.ReadFile("big.bin.part");
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), bytes.size());
  EXPECT_EQ(part, bytes.substr(0, part.size()));
  EXPECT_NE(vkar.RawOutput().find("kept as big.bin.part"), std::string::npos) << vkar.RawOutput();
  sender->Kill();
}

const FullCase kFullCases[] = {
    {"Zmodem", "dz\r", {"sz", "--binary", "big.bin"}},
    {"Xmodem", "w", {"sx", "--binary", "big.bin"}},
};
INSTANTIATE_TEST_SUITE_P(Adapters, FillingDisk, testing::ValuesIn(kFullCases),
                         [](const testing::TestParamInfo<FullCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// Ctrl-C and Ctrl-\ during a transfer stop it at once (sz itself ignores SIGINT), give the line
// back, keep what arrived and leave nothing running.

struct StopCase {
  const char* name;
  Way way;
  const char* key;
  int code;
  const char* says;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopKeys : public DriverLine, public testing::WithParamInterface<StopCase> {};

TEST_P(StopKeys, StopTheTransferAndLeaveNothing) {
  const StopCase& c = GetParam();
  const std::string bytes = BinaryBytes(400000, 10);
  std::ofstream(run_.PathOf(Sends(c.way) ? "long.bin" : "remote/long.bin"), std::ios::binary) << bytes;
  e2e::LoopbackLine::Remote far = StartTransfer(c.way, "long.bin", 20000);
  ASSERT_TRUE(adapter_->WaitUntil([&] { return Grows(ProgressCounts(adapter_->RawOutput(), "long.bin", 400000), 400000); },
                                  kTransfer))
      << adapter_->RawOutput();
  adapter_->SendKeys(c.key);
  const e2e::ExitStatus status = adapter_->WaitExit(kStopEnd);
  ASSERT_TRUE(status.finished) << adapter_->RawOutput();
  EXPECT_EQ(status.code, c.code);
  EXPECT_NE(adapter_->RawOutput().find(c.says), std::string::npos) << adapter_->RawOutput();
  if (!Sends(c.way)) {
    const std::string part = run_.ReadFile("long.bin.part");
    EXPECT_GT(part.size(), 0u) << adapter_->RawOutput();
    EXPECT_EQ(part, bytes.substr(0, part.size()));
  }
  ExpectNothingLeft();
  far.Kill();
}

const StopCase kStopCases[] = {
    {"CtrlCZmodem", Way::kZmodemSend, "\x03", 130, "DSZ: sending failed: stopped by Ctrl-C; "},
    {"CtrlBackslashZmodem", Way::kZmodemSend, "\x1c", 131, "DSZ: sending failed: stopped by Ctrl-\\; "},
    {"CtrlCXmodem", Way::kXmodemSend, "\x03", 130, "wxterm: sending long.bin failed: stopped by Ctrl-C; "},
    {"CtrlBackslashXmodem", Way::kXmodemSend, "\x1c", 131, "wxterm: sending long.bin failed: stopped by Ctrl-\\; "},
    {"CtrlCZmodemReceive", Way::kZmodemReceive, "\x03", 130, "DSZ: receiving failed: stopped by Ctrl-C; "},
};
INSTANTIATE_TEST_SUITE_P(Adapters, StopKeys, testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<StopCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// Received files are data: whatever mode the sender announces, they get 0666 less the umask;
// and both protocols name a file that would replace another the same way.

class ReceivedFiles : public DriverLine, public testing::WithParamInterface<WayCase> {};

TEST_P(ReceivedFiles, AreNeverProgramsAndNeverReplaceAFile) {
  const WayCase& c = GetParam();
  const std::string program = "#!/bin/sh\necho the remote side's code ran\n";
  std::ofstream(run_.PathOf("remote/DSZ"), std::ios::binary) << program;
  std::filesystem::permissions(run_.PathOf("remote/DSZ"), std::filesystem::perms(0755));
  run_.WriteFile("DSZ", "the user's own file\n");
  e2e::LoopbackLine::Remote far = StartTransfer(c.way, "DSZ", 0);
  const e2e::ExitStatus status = adapter_->WaitExit(kTransfer);
  ASSERT_TRUE(status.finished);
  EXPECT_EQ(status.code, 0) << adapter_->RawOutput();
  EXPECT_EQ(far.Wait(kTransfer), 0);
  EXPECT_EQ(run_.ReadFile("DSZ"), "the user's own file\n");
  ASSERT_TRUE(run_.Exists("DSZ.1")) << adapter_->RawOutput();
  EXPECT_EQ(run_.ReadFile("DSZ.1").substr(0, program.size()), program);
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(run_.PathOf("DSZ.1").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
  ExpectNothingLeft();
}

const WayCase kReceives[] = {kWays[1], kWays[3]};
INSTANTIATE_TEST_SUITE_P(Adapters, ReceivedFiles, testing::ValuesIn(kReceives), WayName);

// ---------------------------------------------------------------------------------------------
// Names reach lrzsz as they were given: no character but a wildcard's means anything.

TEST_F(DriverLine, NamesAreSentAsGivenAndWildcardsExpanded) {
  const std::vector<std::string> plain = {"a&b.txt", "$x.txt", "-e", "q'u\"o`te;|.txt"};
  for (std::size_t i = 0; i < plain.size(); ++i) run_.WriteFile(plain[i], "file " + std::to_string(i) + "\n");
  run_.WriteFile("one.zip", BinaryBytes(3000, 11));
  run_.WriteFile("two.zip", BinaryBytes(4000, 12));
  std::vector<std::string> args = {"DSZ", "port", "2", "sz"};
  args.insert(args.end(), plain.begin(), plain.end());
  args.push_back("*.zip");
  StartAdapter(args);
  ASSERT_TRUE(adapter_->WaitUntil([&] { return adapter_->RawOutput().find("DSZ: sending 6 files") != std::string::npos; },
                                  kTransfer))
      << adapter_->RawOutput();
  e2e::LoopbackLine::Remote far = Remote({"rz", "--binary"}, 0);
  const e2e::ExitStatus status = adapter_->WaitExit(kTransfer);
  ASSERT_TRUE(status.finished);
  EXPECT_EQ(status.code, 0) << adapter_->RawOutput();
  EXPECT_EQ(far.Wait(kTransfer), 0);
  for (const std::string& name : plain) EXPECT_EQ(e2e::ReadWholeFile(run_.PathOf("remote/" + name)), run_.ReadFile(name)) << name;
  EXPECT_EQ(e2e::ReadWholeFile(run_.PathOf("remote/one.zip")), run_.ReadFile("one.zip"));
  EXPECT_EQ(e2e::ReadWholeFile(run_.PathOf("remote/two.zip")), run_.ReadFile("two.zip"));
  EXPECT_FALSE(std::filesystem::exists(run_.PathOf("remote/*.zip")));
  ExpectNothingLeft();
}

// The line itself goes away part-way (a USB adapter pulled out): the adapter's own message, the
// partial file kept, nothing left.
TEST_F(DriverLine, ALineThatDisappearsIsSaidSo) {
  const std::string bytes = BinaryBytes(400000, 14);
  std::ofstream(run_.PathOf("remote/long.bin"), std::ios::binary) << bytes;
  e2e::LoopbackLine::Remote far = StartTransfer(Way::kZmodemReceive, "long.bin", 20000);
  ASSERT_TRUE(adapter_->WaitUntil([&] { return Grows(ProgressCounts(adapter_->RawOutput(), "long.bin", 400000), 400000); },
                                  kTransfer))
      << adapter_->RawOutput();
  const std::string device = line_->Local();
  line_.reset();  // socat ends: both ends of the pair go
  const e2e::ExitStatus status = adapter_->WaitExit(kStallEnd);
  ASSERT_TRUE(status.finished);
  EXPECT_EQ(status.code, 1);
  const std::string output = adapter_->RawOutput();
  EXPECT_NE(output.find("DSZ: receiving failed: the line " + device + " disappeared"), std::string::npos) << output;
  EXPECT_EQ(output.find("cannot open"), std::string::npos) << "no shell's own error: " << output;
  const std::string part = run_.ReadFile("long.bin.part");
  EXPECT_GT(part.size(), 0u) << output;
  EXPECT_EQ(part, bytes.substr(0, part.size()));
  ExpectNothingLeft();
  far.Kill();
}

// A file that cannot be read to its end while it is sent (here it shrinks part-way): the
// transfer fails and says how much of it went.
TEST_F(DriverLine, AFileThatCannotBeReadToItsEndFailsTheSend) {
  const std::size_t size = 400000;
  run_.WriteFile("shrinks.bin", BinaryBytes(size, 13));
  e2e::LoopbackLine::Remote far = StartTransfer(Way::kZmodemSend, "shrinks.bin", 20000);
  ASSERT_TRUE(adapter_->WaitUntil(
      [&] { return Grows(ProgressCounts(adapter_->RawOutput(), "shrinks.bin", size), size); }, kTransfer))
      << adapter_->RawOutput();
  std::filesystem::resize_file(run_.PathOf("shrinks.bin"), 1000);
  const e2e::ExitStatus status = adapter_->WaitExit(kTransfer);
  ASSERT_TRUE(status.finished);
  EXPECT_EQ(status.code, 1) << adapter_->RawOutput();
  EXPECT_TRUE(std::regex_search(adapter_->RawOutput(),
                                std::regex("DSZ: sending failed: shrinks.bin: only [0-9]+ of 400000 bytes were sent")))
      << adapter_->RawOutput();
  ExpectNothingLeft();
  far.Kill();
}

}  // namespace
