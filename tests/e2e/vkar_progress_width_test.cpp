// The drivers' progress line in a window of any width: one row however narrow the window, the
// window's new width taken after a resize, and a name of wide characters counted as the terminal
// shows it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "loopback_line.h"
#include "vkar_run.h"

namespace {

using e2e::Milliseconds;

constexpr Milliseconds kTransfer{90000};
const std::string kDrivers = std::string(VKAR_BUILD_DIR) + "/drivers";

// The rows of the screen that hold text.
int RowsWith(const e2e::PtySession& session, int rows, const std::string& text) {
  int found = 0;
  for (int row = 1; row <= rows; ++row) found += session.RowText(row).find(text) != std::string::npos;
  return found;
}

// Each progress line the driver wrote, as it wrote it (its padding included): the pieces of the
// output between carriage returns and line feeds that tell a file's bytes.
std::vector<std::string> Updates(const std::string& output) {
  std::vector<std::string> updates;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find_first_of("\r\n", at);
    if (end == std::string::npos) end = output.size();
    const std::string piece = output.substr(at, end - at);
    if (piece.find(" bytes") != std::string::npos && piece.rfind("DSZ: ", 0) != 0) updates.push_back(piece);
    at = end + 1;
  }
  return updates;
}

// The columns a terminal of today (Unicode 9 and later) gives text of ASCII and the one wide
// character `wide`.
std::size_t ColumnsWith(const std::string& text, const std::string& wide) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, wide.size(), wide) == 0) {
      columns += 2;
      at += wide.size();
    } else {
      columns += 1;
      ++at;
    }
  }
  return columns;
}

class ProgressWidth : public testing::Test {
 protected:
  void SetUp() override {
    line_ = e2e::LineWithRemoteDir(run_.Dir());
    ASSERT_TRUE(line_->Ready()) << line_->Log();
  }

  // DSZ sending `name` (`size` bytes) in a window of cols columns to a far end taking
  // bytesPerSecond.
  e2e::LoopbackLine::Remote Send(const std::string& name, std::size_t size, int cols, long bytesPerSecond) {
    std::ofstream(run_.PathOf(name), std::ios::binary) << std::string(size, 'v');
    e2e::SessionOptions options;
    options.argv = {kDrivers + "/DSZ", "port", "2", "sz", name};
    options.workingDirectory = run_.Dir();
    options.cols = cols;
    options.rows = 30;
    options.unsetEnv = {"VKAR_ANSWER_SECONDS"};
    // The line's lock file in the run's own directory: the lines of tests run at once share a name.
    options.setEnv = {{"VKAR_PORT2", line_->Local()}, {"VKAR_LOG", ""}, {"VKAR_LOCK_DIR", run_.Dir()}};
    adapter_ = std::make_unique<e2e::PtySession>(std::move(options));
    EXPECT_TRUE(adapter_->WaitUntil([&] { return Output().find("DSZ: sending") != std::string::npos; }, kTransfer));
    return line_->RunRemote({"rz", "--binary"}, run_.PathOf("remote"), run_.PathOf("remote.log"), bytesPerSecond);
  }

  std::string Output() const { return adapter_->RawOutput(); }
  std::string Screen() const {
    std::string text;
    for (int row = 1; row <= 30; ++row) text += adapter_->RowText(row) + "|\n";
    return text;
  }

  e2e::VkarRun run_;
  std::unique_ptr<e2e::LoopbackLine> line_;
  std::unique_ptr<e2e::PtySession> adapter_;
};

// At 40 columns every update fits 39 and writes over the last; after a resize to 70 the lines
// take the new width (the rate and time left come back), and only one row ever shows the file.
TEST_F(ProgressWidth, FitsA40ColumnWindowAndTheWidthAfterAResize) {
  e2e::LoopbackLine::Remote receiver = Send("pictures-of-the-holiday.tar", 240000, 40, 30000);
  ASSERT_TRUE(adapter_->WaitUntil([&] { return Updates(Output()).size() >= 3; }, kTransfer)) << Output();
  EXPECT_EQ(RowsWith(*adapter_, 30, "bytes ("), 1) << Screen();
  const std::size_t before = Updates(Output()).size();
  for (const std::string& update : Updates(Output())) EXPECT_LE(update.size(), 39u) << update;

  adapter_->Resize(30, 70);
  ASSERT_TRUE(adapter_->WaitUntil(
      [&] {
        const std::vector<std::string> updates = Updates(Output());
        return updates.size() > before + 1 && updates.back().find(" left") != std::string::npos;
      },
      kTransfer))
      << Output();
  EXPECT_EQ(RowsWith(*adapter_, 30, "bytes ("), 1) << Screen();
  const e2e::ExitStatus status = adapter_->WaitExit(kTransfer);
  EXPECT_TRUE(status.exited && status.code == 0) << Output();
  EXPECT_EQ(receiver.Wait(kTransfer), 0);
  const std::vector<std::string> updates = Updates(Output());
  for (std::size_t i = before + 1; i < updates.size(); ++i) {
    EXPECT_LE(updates[i].size(), 69u) << updates[i];
    EXPECT_GT(updates[i].size(), 39u) << updates[i];
  }
  EXPECT_EQ(RowsWith(*adapter_, 30, "bytes ("), 1) << Screen();
  EXPECT_EQ(RowsWith(*adapter_, 30, "DSZ: sent 1 file, 240000 bytes"), 1) << Screen();
}

// Names of 30 rockets (U+1F680) and 40 hot beverages (U+2615), two columns each on a terminal
// of today: every line the driver writes over another stays within 79 of them.
TEST_F(ProgressWidth, CountsWideCharactersTwoColumns) {
  struct Wide {
    std::string character;
    int count;
  };
  for (const Wide& wide : {Wide{"\xf0\x9f\x9a\x80", 30}, Wide{"\xe2\x98\x95", 40}}) {
    std::string name;
    for (int i = 0; i < wide.count; ++i) name += wide.character;
    e2e::LoopbackLine::Remote receiver = Send(name, 60000, 80, 30000);
    const e2e::ExitStatus status = adapter_->WaitExit(kTransfer);
    EXPECT_TRUE(status.exited && status.code == 0) << Output();
    EXPECT_EQ(receiver.Wait(kTransfer), 0);
    const std::vector<std::string> updates = Updates(Output());
    ASSERT_GE(updates.size(), 2u) << Output();
    for (const std::string& update : updates) {
      EXPECT_LE(ColumnsWith(update, wide.character), 79u) << update;
      EXPECT_NE(update.find(wide.character + "...: "), std::string::npos) << "the name cut short: " << update;
    }
    std::filesystem::remove(run_.PathOf(name));
    std::filesystem::remove(run_.PathOf("remote/" + name));
  }
}

}  // namespace
