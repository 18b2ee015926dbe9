// A far end that means harm, sending to DSZ's receive on a loopback line: the tests' own Zmodem
// sender (zmodem_far_end) where plain sz cannot misbehave so. What arrives is kept as it came and
// never becomes anything else: no record it planted is trusted, no name of V-KAR's own is taken,
// nothing that arrived is lost to a cancel, no name forges what the report says of a file, and
// names of any depth or form end as files said by name.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
constexpr long long kTime = 1577836800;
const std::string kDrivers = std::string(VKAR_BUILD_DIR) + "/drivers";

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// DSZ receiving in here/ on port 2, the far end's tool run in remote/.
class HostileFarEnd : public testing::Test {
 protected:
  void SetUp() override {
    line_ = e2e::LineWithRemoteDir(run_.Dir());
    ASSERT_TRUE(line_->Ready()) << line_->Log();
    std::filesystem::create_directory(run_.PathOf("here"));
  }

  // A file of the far end's, in remote/.
  void Source(const std::string& name, const std::string& bytes) { run_.WriteFile("remote/" + name, bytes); }

  // Receives what the tool sends when given args; returns DSZ's exit status.
  int Receive(const std::vector<std::string>& args) {
    e2e::SessionOptions session;
    session.argv = {kDrivers + "/DSZ", "port", "2", "rz"};
    session.workingDirectory = run_.PathOf("here");
    session.unsetEnv = {"VKAR_PORT2", "VKAR_ANSWER_SECONDS", "VKAR_LOCK_DIR"};
    session.setEnv = {
        {"VKAR_PORT2", line_->Local()}, {"VKAR_ANSWER_SECONDS", "10"}, {"VKAR_LOCK_DIR", run_.PathOf("line")}};
    e2e::PtySession dsz(std::move(session));
    EXPECT_TRUE(dsz.WaitUntil([&] { return dsz.RawOutput().find("DSZ: receiving by Zmodem") != std::string::npos; },
                              kTransfer))
        << dsz.RawOutput();
    std::vector<std::string> all = {"--log", run_.PathOf("tool.log")};
    all.insert(all.end(), args.begin(), args.end());
    e2e::LoopbackLine::Remote far =
        e2e::RunFarEndTool(*line_, all, run_.PathOf("remote"), run_.PathOf("remote.log"), run_.PathOf("far.sh"));
    const e2e::ExitStatus status = dsz.WaitExit(kTransfer);
    far.Kill();
    output_ = dsz.RawOutput();
    EXPECT_TRUE(status.finished && status.exited) << Log();
    return status.code;
  }

  bool Said(const std::string& text) const { return output_.find(text) != std::string::npos; }
  std::string Log() const {
    return output_ + "\n--- far end:\n" + e2e::ReadWholeFile(run_.PathOf("tool.log")) +
           e2e::ReadWholeFile(run_.PathOf("remote.log"));
  }
  std::string Here(const std::string& name) const { return run_.ReadFile("here/" + name); }

  e2e::VkarRun run_;
  std::unique_ptr<e2e::LoopbackLine> line_;
  std::string output_;
};

// The far end sends a part and a record for it under the names a cut-short download once had: a
// later download of that file from an honest sender comes whole from its first byte, and the two
// stay the plain files they came as.
TEST_F(HostileFarEnd, APartAndRecordItSentAreNeverGoneOnFrom) {
  const std::string real = BinaryBytes(100000, 61);
  // What the far end plants is right in every way a record can tell: the first bytes of its
  // file, with their CRC, the file's name, size and time.
  const std::string planted = real.substr(0, 8192);
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", e2e::Crc32(planted));
  const std::string record = "V-KAR partial Zmodem download\nname 746f6f6c2e62696e\nsize 100000\nmtime " +
                             std::to_string(kTime) + "\npart 8192\ncrc32 " + crc + "\n";
  Source("planted", planted);
  Source("record", record);
  Source("real", real);
  ASSERT_EQ(Receive({"tool.bin.part=planted", "tool.bin.part.info=record"}), 0) << Log();
  EXPECT_EQ(Here("tool.bin.part"), planted);
  EXPECT_EQ(Here("tool.bin.part.info"), record) << "kept as it came, never read as a record";

  ASSERT_EQ(Receive({"--mtime", std::to_string(kTime), "tool.bin=real"}), 0) << Log();
  EXPECT_EQ(Here("tool.bin"), real);
  EXPECT_FALSE(Said("went on")) << Log();
  EXPECT_EQ(Here("tool.bin.part"), planted);
  EXPECT_FALSE(run_.Exists("here/.vkar-parts")) << "no record was made";
}

// A far end sends vkar.cnf (naming port 9) where the user's configuration is VKAR.CNF: it is kept
// under another name, and V-KAR reads its own at the next start.
TEST_F(HostileFarEnd, AFileUnderAnOwnNameOfVkarsIsKeptUnderAnother) {
  run_.WriteFile("here/VKAR.CNF", "2\r\nYES\r\n");
  Source("cnf", "9\r\nYES\r\n");
  Source("bat", "del *.*\r\n");
  ASSERT_EQ(Receive({"vkar.cnf=cnf", "Rec.Bat=bat"}), 0) << Log();
  EXPECT_EQ(NamesIn(run_.PathOf("here")), (std::vector<std::string>{"Rec.Bat.1", "VKAR.CNF", "vkar.cnf.1"}));
  EXPECT_EQ(Here("VKAR.CNF"), "2\r\nYES\r\n");
  EXPECT_EQ(Here("vkar.cnf.1"), "9\r\nYES\r\n");
  EXPECT_TRUE(Said("DSZ: vkar.cnf is kept as vkar.cnf.1 (V-KAR's own files have that name)\r\n")) << Log();
  EXPECT_TRUE(Said("DSZ: Rec.Bat is kept as Rec.Bat.1 (V-KAR's own files have that name)\r\n")) << Log();
  EXPECT_TRUE(Said("DSZ: received 2 files, ")) << Log();
}

// What rz wrote before the far end cancelled is kept, however soon rz removes its file: each
// round, the bytes that arrived are the part, as sent.
TEST_F(HostileFarEnd, WhatArrivedBeforeACancelIsKept) {
  const std::string big = BinaryBytes(1000000, 62);
  Source("big", big);
  // At the line's speed the file is there for a few milliseconds before rz removes it.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove_all(run_.PathOf("here"));
    std::filesystem::create_directory(run_.PathOf("here"));
    EXPECT_NE(Receive({"--send", "50000", "--then", "cancel", "big.bin=big"}), 0) << Log();
    ASSERT_TRUE(run_.Exists("here/big.bin.part")) << Log();
    const std::string part = Here("big.bin.part");
    EXPECT_GT(part.size(), 0u) << Log();
    EXPECT_LE(part.size(), 50000u);
    EXPECT_EQ(part, big.substr(0, part.size()));
    EXPECT_TRUE(Said("; the partial file is kept as big.bin.part")) << Log();
  }
}

// A name holding a line's end is read as a name: half a file is never called whole, and the
// name is shown escaped where it is said.
struct ForgedCase {
  const char* what;
  std::string name;   // as sent
  std::string shown;  // as the closing lines give it
  std::string kept;   // the part's name on disk: its last component's
};
void PrintTo(const ForgedCase& c, std::ostream* os) { *os << c.what; }

class ForgedReport : public HostileFarEnd, public testing::WithParamInterface<ForgedCase> {};

TEST_P(ForgedReport, NeverMakesHalfAFileWhole) {
  const ForgedCase& c = GetParam();
  Source("half", BinaryBytes(1000, 63));
  EXPECT_EQ(Receive({"--announce", "1000", "--send", "500", "--then", "eof", c.name + "=half"}), 1) << Log();
  EXPECT_FALSE(Said("received 1 file")) << Log();
  EXPECT_FALSE(Said("\nDSZ: received 9 files")) << Log();
  std::string keptShown = c.kept;
  for (std::size_t at = 0; (at = keptShown.find('\n')) != std::string::npos;) keptShown.replace(at, 1, "\\012");
  EXPECT_TRUE(Said("DSZ: " + c.shown + ": only 500 of 1000 bytes arrived; the partial file is kept as " + keptShown +
                   ".part\r\n"))
      << Log();
  EXPECT_EQ(Here(c.kept + ".part"), BinaryBytes(1000, 63).substr(0, 500));
}

INSTANTIATE_TEST_SUITE_P(Names, ForgedReport,
                         testing::Values(ForgedCase{"a count", "x\\rBytes received: 999/ 999",
                                                    "x\\015Bytes received: 999/ 999", " 999"},
                                         ForgedCase{"a closing line", "a\\nDSZ: received 9 files",
                                                    "a\\012DSZ: received 9 files", "a\nDSZ: received 9 files"}),
                         [](const testing::TestParamInfo<ForgedCase>& p) {
                           return std::string(p.index == 0 ? "ACount" : "AClosingLine");
                         });

// However many folders a name has, its file is kept by its last component, and said.
TEST_F(HostileFarEnd, AFileSeventyFoldersDownIsKept) {
  std::string path;
  for (int depth = 0; depth < 70; ++depth) path += "d/";
  Source("deep", "down there\n");
  ASSERT_EQ(Receive({path + "deep.txt=deep"}), 0) << Log();
  EXPECT_EQ(Here("deep.txt"), "down there\n");
  EXPECT_TRUE(Said("DSZ: " + path + "deep.txt is kept as deep.txt\r\n")) << Log();
  EXPECT_TRUE(Said("DSZ: received 1 file, 11 bytes")) << Log();
}

// One name from two folders and without one: every file kept under another name is said.
TEST_F(HostileFarEnd, EveryFileKeptUnderAnotherNameIsSaid) {
  Source("one", "one\n");
  Source("two", "two\n");
  Source("three", "three\n");
  ASSERT_EQ(Receive({"a/x=one", "b/x=two", "x=three"}), 0) << Log();
  EXPECT_EQ(Here("x"), "one\n");
  EXPECT_EQ(Here("x.1"), "two\n");
  EXPECT_EQ(Here("x.2"), "three\n");
  EXPECT_TRUE(Said("DSZ: a/x is kept as x\r\n")) << Log();
  EXPECT_TRUE(Said("DSZ: b/x is kept as x.1\r\n")) << Log();
  EXPECT_TRUE(Said("DSZ: x is kept as x.2\r\n")) << Log();
}

// A name that names no file is declined by rz, and said; the files after it come as ever.
TEST_F(HostileFarEnd, ANameOfNoFileIsSaidDeclined) {
  Source("s", "s\n");
  ASSERT_EQ(Receive({"sub/=s", "sub/..=s", "ok.txt=s"}), 0) << Log();
  EXPECT_TRUE(Said("DSZ: rz declined the file sent as 'sub/': no file can have that name\r\n")) << Log();
  EXPECT_TRUE(Said("DSZ: rz declined the file sent as 'sub/..': no file can have that name\r\n")) << Log();
  EXPECT_TRUE(Said("DSZ: received 1 file, 2 bytes")) << Log();
  EXPECT_EQ(NamesIn(run_.PathOf("here")), std::vector<std::string>{"ok.txt"});
}

}  // namespace

namespace {

// Another user of the machine, who can write the folder a user receives into (a shared download
// folder, not sticky), moves the driver's private directory away mid-receive and puts back one
// of their own whose keep/ is a link into the receiving user's home: nothing of the home changes
// or leaves it, nothing of theirs lands, and the file that came is put in place. Two real users,
// by their numbers: root alone can be both.
TEST_F(HostileFarEnd, AnotherUserSwappingTheFolderChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to be two other users";
  constexpr int kUser = 61001;
  constexpr int kOther = 61002;
  namespace fs = std::filesystem;
  const std::string shared = run_.PathOf("shared");
  const std::string home = run_.PathOf("home");
  for (const std::string& dir : {shared, home, home + "/.ssh", run_.PathOf("locks")}) fs::create_directory(dir);
  run_.WriteFile("home/.ssh/id_rsa", "the user's key\n");
  ASSERT_EQ(chmod(run_.Dir().c_str(), 0711), 0);
  ASSERT_EQ(chmod(run_.PathOf("line").c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(run_.PathOf("locks").c_str(), 01777), 0);
  ASSERT_EQ(chmod(home.c_str(), 0700), 0);
  ASSERT_EQ(chmod((home + "/.ssh").c_str(), 0700), 0);
  ASSERT_EQ(chmod((home + "/.ssh/id_rsa").c_str(), 0600), 0);
  for (const std::string& path : {home, home + "/.ssh", home + "/.ssh/id_rsa"})
    ASSERT_EQ(chown(path.c_str(), kUser, kUser), 0) << path;
  // The line's device, for the user to open.
  ASSERT_EQ(chmod(fs::canonical(line_->Local()).c_str(), 0666), 0);

  const std::string big = BinaryBytes(150000, 64);
  Source("big.bin", big);
  const std::string swap =
      "cd " + e2e::ShellQuoted(shared) + " || exit 1\n"
      "for i in $(seq 1000); do d=$(ls -d .vkar-receiving.* 2>/dev/null | head -n 1); [ -n \"$d\" ] && break; "
      "sleep 0.01; done\n"
      "[ -n \"$d\" ] || exit 1\n"
      "sleep 1\n"
      "mv \"$d\" .gone && mkdir \"$d\" \"$d/in\" && ln -s " + e2e::ShellQuoted(home) + " \"$d/keep\" &&\n"
      "echo planted >\"$d/in/.bashrc\" && echo planted >\"$d/in/x\" && echo swapped\n";
  run_.WriteFile("swap.sh", swap);
  ASSERT_EQ(chmod(run_.PathOf("swap.sh").c_str(), 0755), 0);

  e2e::SessionOptions session;
  const std::string as = "--reuid=" + std::to_string(kUser);
  session.argv = {"/usr/bin/setpriv", as, "--regid=" + std::to_string(kUser), "--clear-groups", "--",
                  kDrivers + "/DSZ",  "port", "2", "rz"};
  session.workingDirectory = shared;
  session.unsetEnv = {"VKAR_PORT2", "VKAR_ANSWER_SECONDS", "VKAR_LOCK_DIR", "HOME", "PWD"};
  session.setEnv = {{"VKAR_PORT2", line_->Local()},
                    {"VKAR_ANSWER_SECONDS", "30"},
                    {"VKAR_LOCK_DIR", run_.PathOf("locks")},
                    {"HOME", home}};
  e2e::PtySession dsz(std::move(session));
  ASSERT_TRUE(dsz.WaitUntil([&] { return dsz.RawOutput().find("DSZ: receiving by Zmodem") != std::string::npos; },
                            kTransfer))
      << dsz.RawOutput();
  e2e::Child other({"/usr/bin/setpriv", "--reuid=" + std::to_string(kOther), "--regid=" + std::to_string(kOther),
                    "--clear-groups", "--", "/bin/sh", run_.PathOf("swap.sh")},
                   nullptr);
  // Slow enough that the swap comes while the file is still arriving.
  e2e::LoopbackLine::Remote far =
      line_->RunRemote({"sz", "--binary", "-vv", "big.bin"}, run_.PathOf("remote"), run_.PathOf("remote.log"), 40000);
  const e2e::ExitStatus status = dsz.WaitExit(kTransfer);
  EXPECT_EQ(other.Wait(kTransfer), 0) << "the other user's swap";
  EXPECT_EQ(far.Wait(kTransfer), 0) << e2e::ReadWholeFile(run_.PathOf("remote.log"));
  const std::string output = dsz.RawOutput();
  ASSERT_TRUE(status.finished && status.exited) << output;
  EXPECT_EQ(status.code, 0) << output;

  // The home as it was: the key keeps its mode, nothing came in, nothing of it went out.
  EXPECT_EQ(NamesIn(home), std::vector<std::string>{".ssh"});
  EXPECT_EQ(NamesIn(home + "/.ssh"), std::vector<std::string>{"id_rsa"});
  struct stat key {};
  ASSERT_EQ(stat((home + "/.ssh/id_rsa").c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 07777, 0600u);
  EXPECT_EQ(key.st_nlink, 1u) << "linked nowhere";
  // What came is in place, and only that; the other user's directory is left as it is.
  std::vector<std::string> landed;
  for (const std::string& name : NamesIn(shared))
    if (name.rfind(".vkar-receiving.", 0) != 0 && name != ".gone") landed.push_back(name);
  EXPECT_EQ(landed, std::vector<std::string>{"big.bin"}) << output;
  EXPECT_EQ(run_.ReadFile("shared/big.bin"), big);
  EXPECT_NE(output.find(" was replaced by another while the files came in"), std::string::npos) << output;
  EXPECT_NE(output.find("DSZ: received 1 file, 150000 bytes"), std::string::npos) << output;
}

}  // namespace
