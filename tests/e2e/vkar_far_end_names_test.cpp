// The names the remote side gives the files it sends, received by the Zmodem adapter from plain
// lrzsz on the far end of a loopback line: shown on the terminal, never obeyed (the file on disk
// keeps its bytes); a file that came with folders kept, counted and said; a name rz refuses said
// with its reason; a dot name never planted as a hidden file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "loopback_line.h"
#include "platform/testing/terminal_bytes.h"
#include "test_bytes.h"
#include "vkar_run.h"

namespace {

using e2e::Milliseconds;

constexpr Milliseconds kTransfer{90000};
const std::string kDrivers = std::string(VKAR_BUILD_DIR) + "/drivers";

// The bytes of text as one word of sh, between single quotes.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// DSZ receiving in the run's directory on port 2, a loopback line, and sz on its far end run in
// remote/ (or a folder under it) by a script, so that any bytes can be in its names.
class FarEndNames : public testing::Test {
 protected:
  void SetUp() override {
    line_ = e2e::LineWithRemoteDir(run_.Dir());
    ASSERT_TRUE(line_->Ready()) << line_->Log();
    before_ = NamesIn(run_.Dir());
    before_.push_back("remote.log");
  }

  void RemoteFile(const std::string& path, const std::string& bytes) {
    const std::filesystem::path where = run_.PathOf("remote/" + path);
    std::filesystem::create_directories(where.parent_path());
    std::ofstream(where, std::ios::binary) << bytes;
  }

  // Receives what `sz OPTIONS -- NAMES` sends from remote/FROM; returns the adapter's exit status.
  int Receive(const std::vector<std::string>& options, const std::vector<std::string>& names,
              const std::string& from = ".") {
    std::string script = "cd " + Quoted(from) + " && exec sz --binary -vv";
    for (const std::string& option : options) script += " " + option;
    script += " --";
    for (const std::string& name : names) script += " " + Quoted(name);
    std::ofstream(run_.PathOf("remote/send.sh")) << script << "\n";

    e2e::SessionOptions session;
    session.argv = {kDrivers + "/DSZ", "port", "2", "rz"};
    session.workingDirectory = run_.Dir();
    session.unsetEnv = {"VKAR_PORT2", "VKAR_ANSWER_SECONDS"};
    session.setEnv = {{"VKAR_PORT2", line_->Local()}, {"VKAR_ANSWER_SECONDS", "20"}};
    adapter_ = std::make_unique<e2e::PtySession>(std::move(session));
    EXPECT_TRUE(adapter_->WaitUntil(
        [&] { return adapter_->RawOutput().find("DSZ: receiving by Zmodem") != std::string::npos; }, kTransfer))
        << adapter_->RawOutput();
    e2e::LoopbackLine::Remote sender =
        line_->RunRemote({"sh", "send.sh"}, run_.PathOf("remote"), run_.PathOf("remote.log"));
    const e2e::ExitStatus status = adapter_->WaitExit(kTransfer);
    sender.Kill();  // a sender whose batch rz refused waits on for an answer
    EXPECT_TRUE(status.finished && status.exited) << Output();
    output_ = adapter_->RawOutput();
    return status.code;
  }

  const std::string& Output() const { return output_; }
  bool Said(const std::string& text) const { return output_.find(text) != std::string::npos; }
  std::string Log() const { return output_ + "\n--- remote:\n" + e2e::ReadWholeFile(run_.PathOf("remote.log")); }

  // What the run's directory has that it did not have before the test.
  std::vector<std::string> Received() const {
    std::vector<std::string> names;
    for (const std::string& name : NamesIn(run_.Dir()))
      if (std::find(before_.begin(), before_.end(), name) == before_.end()) names.push_back(name);
    return names;
  }

  e2e::VkarRun run_;
  std::unique_ptr<e2e::LoopbackLine> line_;
  std::unique_ptr<e2e::PtySession> adapter_;
  std::string output_;
  std::vector<std::string> before_;
};

// Names that would set the window's title and clear the screen, write the clipboard, start a C1
// control sequence, or break the line: the terminal gets them escaped, the disk as they were.
TEST_F(FarEndNames, HostileNamesAreShownNeverObeyedAndKeptAsTheyCame) {
  struct Hostile {
    std::string name;
    std::string shown;
  };
  const std::vector<Hostile> names = {
      {"x\033]2;PWNED\007\033[2J.txt", "x\\033]2;PWNED\\007\\033[2J.txt"},
      {"\033]52;c;cm0gLXJmIH4K\007", "\\033]52;c;cm0gLXJmIH4K\\007"},
      {"csi\x9b" "2J.txt", "csi\\2332J.txt"},
      {"tab\there.txt", "tab\\011here.txt"},
      {"bad\xff\xfe.txt", "bad\\377\\376.txt"},
  };
  std::vector<std::string> sent;
  for (const Hostile& hostile : names) {
    RemoteFile(hostile.name, "the bytes of " + hostile.shown + "\n");
    sent.push_back(hostile.name);
  }
  ASSERT_EQ(Receive({}, sent), 0) << Log();
  EXPECT_TRUE(Said("DSZ: received 5 files, ")) << Log();
  const std::size_t acting = platform::FirstActingByte(Output(), platform::LineEnds::kPass);
  EXPECT_EQ(acting, std::string::npos) << "a byte that acts, at " << acting << " of:\n" << Log();
  for (const Hostile& hostile : names) {
    EXPECT_TRUE(Said(hostile.shown + ": ")) << hostile.shown << " in its progress line:\n" << Log();
    EXPECT_EQ(run_.ReadFile(hostile.name), "the bytes of " + hostile.shown + "\n") << hostile.shown;
  }
}

// sz --full-path sends the folders of a name: the file is kept by its last component here, no
// folder made, counted and said.
struct FolderCase {
  const char* what;
  std::vector<std::string> names;     // as sz is given them
  std::vector<std::string> received;  // in the run's directory afterwards
  std::vector<std::string> said;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.what; }

class FarEndFolders : public FarEndNames, public testing::WithParamInterface<FolderCase> {};

TEST_P(FarEndFolders, AFileThatCameWithFoldersIsKeptAndCounted) {
  const FolderCase& c = GetParam();
  for (const std::string& name : c.names) RemoteFile(name, "bytes of " + name + "\n");
  ASSERT_EQ(Receive({"--full-path"}, c.names), 0) << Log();
  EXPECT_EQ(Received(), c.received) << Log();
  for (const std::string& line : c.said) EXPECT_TRUE(Said(line)) << line << " in:\n" << Log();
  for (std::size_t at = 0; at < c.names.size() && at < c.received.size(); ++at) {
    const std::string last = c.names[at].substr(c.names[at].rfind('/') + 1);
    EXPECT_EQ(run_.ReadFile(last), "bytes of " + c.names[at] + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Batches, FarEndFolders,
    testing::Values(FolderCase{"WithAFileBeside", {"a.txt", "sub/b.txt"}, {"a.txt", "b.txt"},
                               {"DSZ: sub/b.txt is kept as b.txt\r\n", "DSZ: received 2 files, "}},
                    FolderCase{"Alone", {"sub/b.txt"}, {"b.txt"},
                               {"DSZ: sub/b.txt is kept as b.txt\r\n", "DSZ: received 1 file, "}}),
    [](const testing::TestParamInfo<FolderCase>& p) { return std::string(p.param.what); });

// The remote side stops answering after a whole file that came in a folder: that file counts as
// received whole, the one cut short is kept as its part.
TEST_F(FarEndNames, AStallAfterAFileInAFolderCountsThatFile) {
  RemoteFile("sub/b.txt", "bytes of b\n");
  RemoteFile("big.bin", e2e::BinaryBytes(400000, 7));
  std::ofstream(run_.PathOf("remote/send.sh")) << "exec sz --binary -vv --full-path -- sub/b.txt big.bin\n";
  e2e::SessionOptions session;
  session.argv = {kDrivers + "/DSZ", "port", "2", "rz"};
  session.workingDirectory = run_.Dir();
  session.unsetEnv = {"VKAR_PORT2", "VKAR_ANSWER_SECONDS"};
  session.setEnv = {{"VKAR_PORT2", line_->Local()}, {"VKAR_ANSWER_SECONDS", "3"}};
  e2e::PtySession dsz(std::move(session));
  ASSERT_TRUE(dsz.WaitUntil([&] { return dsz.RawOutput().find("DSZ: receiving by Zmodem") != std::string::npos; },
                            kTransfer))
      << dsz.RawOutput();
  e2e::LoopbackLine::Remote sender =
      line_->RunRemote({"sh", "send.sh"}, run_.PathOf("remote"), run_.PathOf("remote.log"), 20000);
  ASSERT_TRUE(dsz.WaitUntil([&] { return dsz.RawOutput().find("big.bin: ") != std::string::npos; }, kTransfer))
      << dsz.RawOutput();
  sender.Kill();
  const e2e::ExitStatus status = dsz.WaitExit(kTransfer);
  output_ = dsz.RawOutput();
  ASSERT_TRUE(status.finished && status.exited) << Log();
  EXPECT_EQ(status.code, 1);
  EXPECT_TRUE(Said("DSZ: sub/b.txt is kept as b.txt\r\n")) << Log();
  EXPECT_TRUE(Said("; 1 file received whole")) << Log();
  EXPECT_EQ(run_.ReadFile("b.txt"), "bytes of b\n");
  EXPECT_EQ(Received(), (std::vector<std::string>{".vkar-parts", "b.txt", "big.bin.part"})) << Log();
}

// A name the user's shell would read at its next login lands under a visible name, said so.
TEST_F(FarEndNames, ADotNameIsKeptVisible) {
  RemoteFile(".bashrc", "echo planted\n");
  RemoteFile(".profile", "echo planted too\n");
  run_.WriteFile("_profile", "the user's own\n");
  ASSERT_EQ(Receive({}, {".bashrc", ".profile"}), 0) << Log();
  EXPECT_EQ(Received(), (std::vector<std::string>{"_bashrc", "_profile", "_profile.1"})) << Log();
  EXPECT_EQ(run_.ReadFile("_bashrc"), "echo planted\n");
  EXPECT_EQ(run_.ReadFile("_profile"), "the user's own\n");
  EXPECT_EQ(run_.ReadFile("_profile.1"), "echo planted too\n");
  EXPECT_TRUE(Said("DSZ: .bashrc is kept as _bashrc\r\n")) << Log();
  EXPECT_TRUE(Said("DSZ: .profile is kept as _profile.1\r\n")) << Log();
  EXPECT_TRUE(Said("DSZ: received 2 files, ")) << Log();
}

// Xmodem names no file: the name is the one typed at wxterm's question. The bytes are still the
// remote side's, so a dot name is kept visible all the same, and said so.
TEST_F(FarEndNames, ADotNameTypedForXmodemIsKeptVisible) {
  RemoteFile("profile.txt", "echo planted\n");
  e2e::LoopbackLine::Remote sender =
      line_->RunRemote({"sx", "--binary", "profile.txt"}, run_.PathOf("remote"), run_.PathOf("remote.log"));
  e2e::SessionOptions session;
  session.argv = {kDrivers + "/wxterm"};
  session.workingDirectory = run_.Dir();
  session.unsetEnv = {"VKAR_PORT2", "VKAR_ANSWER_SECONDS"};
  session.setEnv = {{"VKAR_PORT2", line_->Local()}, {"VKAR_COMPORT", "2"}};
  e2e::PtySession wxterm(std::move(session));
  ASSERT_TRUE(wxterm.WaitUntil(
      [&] { return wxterm.RawOutput().find("send or receive a file?") != std::string::npos; }, kTransfer))
      << wxterm.RawOutput();
  wxterm.SendKeys("r\r.profile\r");
  const e2e::ExitStatus status = wxterm.WaitExit(kTransfer);
  EXPECT_EQ(sender.Wait(kTransfer), 0);
  output_ = wxterm.RawOutput();
  ASSERT_TRUE(status.finished && status.exited && status.code == 0) << Log();
  EXPECT_EQ(Received(), std::vector<std::string>{"_profile"}) << Log();
  EXPECT_EQ(run_.ReadFile("_profile").substr(0, 13), "echo planted\n");
  EXPECT_TRUE(Said("wxterm: .profile is kept as _profile\r\n")) << Log();
  EXPECT_TRUE(Said("wxterm: received _profile, ")) << Log();
  EXPECT_FALSE(Said(" exists; ")) << Log();
}

// rz refuses a name that is absolute or leads upward and ends the session there: the closing
// line names the file and why, and says the rest of the batch did not come.
struct RefusedCase {
  const char* what;
  std::string from;                // where sz runs, under remote/
  std::vector<std::string> names;  // the refused one second
  const char* said;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class FarEndRefused : public FarEndNames, public testing::WithParamInterface<RefusedCase> {};

TEST_P(FarEndRefused, TheRefusedNameIsSaidWithItsReason) {
  const RefusedCase& c = GetParam();
  RemoteFile("deep/a.txt", "aaa\n");
  RemoteFile("escape.txt", "out\n");
  RemoteFile("deep/abs.txt", "abs\n");
  RemoteFile("deep/c.txt", "never comes\n");
  EXPECT_EQ(Receive({"--full-path"}, c.names, c.from), 1) << Log();
  EXPECT_TRUE(Said(std::string("DSZ: receiving failed: ") + c.said +
                   " (lrzsz's \"Security Violation\"); the session ended there: that file and any the remote side "
                   "was to send after it did not come; 1 file received whole"))
      << Log();
  EXPECT_FALSE(Said("did not answer")) << Log();
  EXPECT_EQ(Received(), std::vector<std::string>{"a.txt"}) << Log();
  EXPECT_EQ(run_.ReadFile("a.txt"), "aaa\n");
}

INSTANTIATE_TEST_SUITE_P(
    Names, FarEndRefused,
    testing::Values(
        RefusedCase{"LeadingUpward", "deep", {"a.txt", "../escape.txt", "c.txt"},
                    "rz refused ../escape.txt because its name leads out of the current directory"},
        // An absolute name rz's side does not have (rz names a file it has anew, NAME.0, first).
        RefusedCase{"Absolute", "deep", {"a.txt", "/proc/self/cwd/abs.txt", "c.txt"},
                    "rz refused /proc/self/cwd/abs.txt because its name is absolute"}),
    [](const testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.what); });

}  // namespace
