// The tests' own Zmodem far end (zmodem_far_end) against plain rz on a loopback line: what it
// is told to send is what rz receives, byte for byte, whatever form its headers take; it goes on
// from where rz asks; and what it is told to cut short or cancel ends so at rz.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "far_end_tool.h"
#include "loopback_line.h"
#include "test_bytes.h"
#include "vkar_run.h"

namespace {

using e2e::BinaryBytes;
using e2e::Milliseconds;

constexpr Milliseconds kTransfer{60000};
constexpr std::size_t kBig = 300000;
constexpr std::size_t kSmall = 5000;

struct Received {
  const char* name;     // in rz's directory
  const char* source;   // "big" or "small"
  std::size_t bytes;    // its first bytes expected
};

struct ToolCase {
  const char* what;
  std::vector<std::string> rzArgs;
  std::vector<std::string> toolArgs;  // big and small stand for the sources' paths
  std::size_t bigPart;                // the first bytes of big already in rz's directory as big.bin
  int rzStatus;                       // -2: any but 0
  int toolStatus;
  std::vector<Received> received;
  const char* logged;                 // in the tool's log
};
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.what; }

const ToolCase kCases[] = {
    {"two files, the first gone on from its part", {"--resume"}, {"big.bin=big", "a\\x41.bin=small"}, 150000, 0, 0,
     {{"big.bin", "big", kBig}, {"aA.bin", "small", kSmall}}, "sending big.bin from 149504"},
    {"hex headers and CRC-16 data", {}, {"--headers", "hex", "big.bin=big", "small.bin=small"}, 0, 0, 0,
     {{"big.bin", "big", kBig}, {"small.bin", "small", kSmall}}, "sent ZEOF 5000"},
    {"binary headers with CRC-16", {}, {"--headers", "bin16", "big.bin=big"}, 0, 0, 0,
     {{"big.bin", "big", kBig}}, "sent ZEOF 300000"},
    {"a file cut short by its ZEOF", {}, {"--send", "70000", "--then", "eof", "big.bin=big", "small.bin=small"}, 0,
     0, 0, {{"big.bin", "big", 70000}, {"small.bin", "small", kSmall}}, "sent ZEOF 70000"},
    {"a session cancelled part-way", {}, {"--send", "70000", "--then", "cancel", "big.bin=big"}, 0, -2, 3, {},
     "sent the cancel"},
    {"a slow link", {}, {"--latency-ms", "300", "small.bin=small"}, 0, 0, 0, {{"small.bin", "small", kSmall}},
     "sent OO"},
};

class FarEndTool : public testing::TestWithParam<ToolCase> {
 protected:
  void SetUp() override {
    line_ = e2e::LineWithRemoteDir(run_.Dir());
    ASSERT_TRUE(line_->Ready()) << line_->Log();
    std::filesystem::create_directory(run_.PathOf("here"));
  }

  e2e::VkarRun run_;
  std::unique_ptr<e2e::LoopbackLine> line_;
};

TEST_P(FarEndTool, SendsWhatItIsTold) {
  const ToolCase& c = GetParam();
  const std::string big = BinaryBytes(kBig, 61);
  const std::string small = BinaryBytes(kSmall, 62);
  run_.WriteFile("remote/big", big);
  run_.WriteFile("remote/small", small);
  if (c.bigPart > 0) run_.WriteFile("here/big.bin", big.substr(0, c.bigPart));

  std::vector<std::string> rz = {"rz", "--binary", "-vv"};
  rz.insert(rz.end(), c.rzArgs.begin(), c.rzArgs.end());
  e2e::Child receiver = e2e::RunOnLocalEnd(*line_, rz, run_.PathOf("here"), run_.PathOf("rz.log"));
  ASSERT_TRUE(receiver.Started());
  std::vector<std::string> args = {"--log", run_.PathOf("tool.log")};
  args.insert(args.end(), c.toolArgs.begin(), c.toolArgs.end());
  e2e::LoopbackLine::Remote tool =
      e2e::RunFarEndTool(*line_, args, run_.PathOf("remote"), run_.PathOf("tool.err"), run_.PathOf("tool.sh"));

  const int toolStatus = tool.Wait(kTransfer);
  const int rzStatus = receiver.Wait(kTransfer);
  const std::string logs = "tool:\n" + run_.ReadFile("tool.log") + run_.ReadFile("tool.err") + "\nrz:\n" +
                           run_.ReadFile("rz.log");
  EXPECT_EQ(toolStatus, c.toolStatus) << logs;
  if (c.rzStatus == -2) {
    EXPECT_NE(rzStatus, 0) << logs;
  } else {
    EXPECT_EQ(rzStatus, c.rzStatus) << logs;
  }
  for (const Received& file : c.received) {
    const std::string& source = std::string(file.source) == "big" ? big : small;
    EXPECT_EQ(run_.ReadFile(std::string("here/") + file.name), source.substr(0, file.bytes)) << file.name << logs;
  }
  EXPECT_NE(run_.ReadFile("tool.log").find(c.logged), std::string::npos) << logs;
}

INSTANTIATE_TEST_SUITE_P(Scripts, FarEndTool, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ToolCase>& p) {
                           std::string name;
                           for (const char c : std::string(p.param.what)) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

}  // namespace
