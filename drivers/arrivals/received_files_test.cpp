#include "drivers/arrivals/received_files.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/arrivals/directory_fd.h"
#include "drivers/arrivals/receiving_dir.h"
#include "drivers/arrivals/receiving_fixture.h"
#include "platform/testing/temp_dir_fixture.h"

namespace line {
namespace {

namespace fs = std::filesystem;

// The umask set for a while, the old one given back after.
class UmaskAs {
 public:
  explicit UmaskAs(mode_t mask) : saved_(umask(mask)) {}
  UmaskAs(const UmaskAs&) = delete;
  UmaskAs& operator=(const UmaskAs&) = delete;
  ~UmaskAs() { umask(saved_); }

 private:
  mode_t saved_;
};

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return static_cast<mode_t>(-1);
  return status.st_mode & 07777;
}

ino_t InodeOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return 0;
  return status.st_ino;
}

// The names in a directory, sorted.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> NamesOf(const Keeping& keeping) {
  std::vector<std::string> names;
  for (const KeptFile& file : keeping.files) names.push_back(file.name);
  return names;
}

// A private directory as a receive makes it (beside the destination dest/ here, so that dest/
// holds what is put in place and nothing else), and what lrzsz leaves in it.
class ReceivedFilesTest : public ReceivingFixture {
 protected:
  ReceivedFilesTest() : ReceivingFixture("vkar-keep-") {}

  // A file lrzsz is writing or has written, still in in/, not yet looked at.
  void InOnly(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    WriteBytes(dir_ + "/in/" + name, bytes);
    ASSERT_EQ(chmod((dir_ + "/in/" + name).c_str(), mode), 0);
  }
  // One that was seen as it came in, and is still in in/.
  void Linked(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    InOnly(name, bytes, mode);
    receiving_->Sweep();
  }
  // One lrzsz removed from in/ once it had been seen (a partial file when a transfer fails).
  void KeptOnly(const std::string& name, const std::string& bytes) {
    Linked(name, bytes);
    ASSERT_EQ(unlink((dir_ + "/in/" + name).c_str()), 0);
  }

  // What the end of a transfer does: the last arrivals looked for, then the files put in place.
  Keeping Keep(const std::vector<AnnouncedSize>& announced, bool endedWell) {
    return KeepIn(into_.get(), announced, endedWell, [this](const std::string& line) { said_.push_back(line); });
  }
  Keeping KeepIn(int into, const std::vector<AnnouncedSize>& announced, bool endedWell,
                 const std::function<void(const std::string&)>& say) {
    receiving_->Sweep();
    return KeepReceived(*receiving_, into, announced, endedWell, "DSZ", say);
  }

  std::vector<std::string> said_;
};

// Whole or partial, for one file "f" that came in with `bytes`.
struct WholeCase {
  const char* what;
  std::vector<AnnouncedSize> announced;
  std::string bytes;
  bool endedWell;
  std::vector<std::string> expectedNames;  // in the destination afterwards
  const char* expectedSaid;                // "" when nothing is said
};

class WholeOrPartialTest : public ReceivedFilesTest, public ::testing::WithParamInterface<WholeCase> {};

TEST_P(WholeOrPartialTest, IsKeptUnderTheNameItsSizeGivesIt) {
  const WholeCase& c = GetParam();
  Linked("f", c.bytes);
  const Keeping keeping = Keep(c.announced, c.endedWell);
  EXPECT_EQ(keeping.failed, "");
  EXPECT_EQ(NamesIn(dest_), c.expectedNames);
  EXPECT_EQ(NamesOf(keeping), c.expectedNames);
  if (c.expectedNames.empty()) {
    EXPECT_EQ(keeping.whole + keeping.parts, 0);
    EXPECT_TRUE(said_.empty());
    return;
  }
  const bool whole = c.expectedNames[0] == "f";
  const long long size = static_cast<long long>(c.bytes.size());
  EXPECT_EQ(ReadBytes(dest_ + "/" + c.expectedNames[0]), c.bytes);
  ASSERT_EQ(keeping.files.size(), 1u);
  EXPECT_EQ(keeping.files[0].whole, whole);
  EXPECT_EQ(keeping.files[0].size, size);
  EXPECT_EQ(keeping.whole, whole ? 1 : 0);
  EXPECT_EQ(keeping.wholeBytes, whole ? size : 0);
  EXPECT_EQ(keeping.parts, whole ? 0 : 1);
  EXPECT_EQ(keeping.partBytes, whole ? 0 : size);
  if (*c.expectedSaid == '\0') {
    EXPECT_TRUE(said_.empty());
  } else {
    EXPECT_EQ(said_, std::vector<std::string>{c.expectedSaid});
  }
  // Nothing leaves the private directory: the caller removes it.
  ASSERT_EQ(receiving_->Arrivals().size(), 1u);
  EXPECT_EQ(ReadBytes(dir_ + "/keep/" + receiving_->Arrivals()[0].keepName), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WholeOrPartialTest,
    ::testing::Values(
        WholeCase{"AnnouncedAndAllArrived", {{"f", 5}}, "12345", false, {"f"}, ""},
        WholeCase{"AnnouncedAndMoreArrived", {{"f", 3}}, "12345", false, {"f"}, ""},
        WholeCase{"AnnouncedAndShort", {{"f", 10}}, "1234", true, {"f.part"},
                  "DSZ: f: only 4 of 10 bytes arrived; the partial file is kept as f.part"},
        WholeCase{"OnlyTheExactNameCounts", {{"f.txt", 10}, {"F", 10}, {"f ", 10}}, "1234", true, {"f"}, ""},
        WholeCase{"TheLastAnnouncementCounts", {{"f", 2}, {"f", 10}}, "1234", true, {"f.part"},
                  "DSZ: f: only 4 of 10 bytes arrived; the partial file is kept as f.part"},
        WholeCase{"NoSizeEndedWell", {}, "1234", true, {"f"}, ""},
        WholeCase{"NoSizeDidNotEnd", {}, "1234", false, {"f.part"},
                  "DSZ: f: the transfer did not end; the 4 bytes that arrived are kept as f.part"},
        WholeCase{"EmptyAndEndedWell", {}, "", true, {"f"}, ""},
        WholeCase{"EmptyAndDidNotEnd", {}, "", false, {}, ""},
        WholeCase{"EmptyAndAnnounced", {{"f", 10}}, "", true, {}, ""}),
    [](const ::testing::TestParamInfo<WholeCase>& param) { return std::string(param.param.what); });

TEST_F(ReceivedFilesTest, EveryArrivalIsKeptInTheBytewiseOrderOfItsPath) {
  // b came, lrzsz removed it, and another b came: both are kept.
  KeptOnly("b", "bb");
  Linked("b", "a later b");
  KeptOnly(".hidden", "hh");
  Linked("A", "AAAA");
  InOnly("a", "aaa");
  InOnly("-c", "c");
  InOnly("\xc3\xa9t\xc3\xa9", "summer");
  const Keeping keeping = Keep({}, true);
  EXPECT_EQ(NamesOf(keeping), (std::vector<std::string>{"-c", "_hidden", "A", "a", "b", "b.1", "\xc3\xa9t\xc3\xa9"}));
  EXPECT_EQ(ReadBytes(dest_ + "/b"), "bb");
  EXPECT_EQ(ReadBytes(dest_ + "/b.1"), "a later b");
  EXPECT_EQ(keeping.whole, 7);
  EXPECT_EQ(keeping.wholeBytes, 1 + 2 + 4 + 3 + 2 + 9 + 6);
}

TEST_F(ReceivedFilesTest, CountsWholeBytesAndThePartialFileLast) {
  Linked("one", "1111111111");
  Linked("two", "22");
  Linked("three", "333");
  KeptOnly("zz", "zzzzz");
  const Keeping keeping = Keep({{"one", 10}, {"two", 8}, {"three", 3}, {"zz", 9}}, false);
  EXPECT_EQ(NamesOf(keeping), (std::vector<std::string>{"one", "three", "two.part", "zz.part"}));
  EXPECT_EQ(keeping.whole, 2);
  EXPECT_EQ(keeping.wholeBytes, 13);
  EXPECT_EQ(keeping.parts, 2);
  EXPECT_EQ(keeping.partBytes, 5);
  EXPECT_EQ(said_, (std::vector<std::string>{
                       "DSZ: two: only 2 of 8 bytes arrived; the partial file is kept as two.part",
                       "DSZ: zz: only 5 of 9 bytes arrived; the partial file is kept as zz.part"}));
}

// Regular files, those in folders too; a symbolic link, to a file or to a folder, is never
// followed.
TEST_F(ReceivedFilesTest, OnlyRegularFilesAreKept) {
  ASSERT_EQ(mkdir((dir_ + "/in/sub").c_str(), 0700), 0);
  WriteBytes(dir_ + "/in/sub/inner", "x");
  WriteBytes(directory_ + "/outside", "not received");
  ASSERT_EQ(mkdir((directory_ + "/elsewhere").c_str(), 0700), 0);
  WriteBytes(directory_ + "/elsewhere/far", "not received either");
  ASSERT_EQ(symlink((directory_ + "/outside").c_str(), (dir_ + "/in/link").c_str()), 0);
  ASSERT_EQ(symlink((directory_ + "/outside").c_str(), (dir_ + "/keep/link2").c_str()), 0);
  ASSERT_EQ(symlink((directory_ + "/elsewhere").c_str(), (dir_ + "/in/folder").c_str()), 0);
  ASSERT_EQ(symlink((directory_ + "/elsewhere").c_str(), (dir_ + "/in/sub/deeper").c_str()), 0);
  InOnly("real", "r");
  const Keeping keeping = Keep({}, true);
  EXPECT_EQ(NamesOf(keeping), (std::vector<std::string>{"real", "inner"}));
  EXPECT_EQ(NamesIn(dest_), (std::vector<std::string>{"inner", "real"}));
}

// A name the remote side sent with folders is kept by its last component in the destination (no
// folder made there), with the NAME.1 rule among the files of the batch; a name that begins
// with a dot is kept with the dot made "_". Each such change is said, with the names shown.
struct RenameCase {
  const char* what;
  std::vector<std::string> arrived;        // paths under in/, in the order they came
  std::vector<std::string> already;        // in the destination before
  std::vector<std::string> expectedNames;  // what each arrival became, in bytewise order of paths
  std::vector<std::string> expectedSaid;
};

class RenameTest : public ReceivedFilesTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameTest, KeepsEveryFileUnderAVisibleNameInTheDestination) {
  const RenameCase& c = GetParam();
  for (const std::string& name : c.already) WriteBytes(dest_ + "/" + name, "the user's own");
  for (const std::string& path : c.arrived) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      mkdir((dir_ + "/in/" + path.substr(0, slash)).c_str(), 0700);
    }
    InOnly(path, "bytes of " + path);
  }
  const Keeping keeping = Keep({}, true);
  EXPECT_EQ(keeping.failed, "");
  EXPECT_EQ(keeping.whole, static_cast<int>(c.arrived.size())) << "every file that arrived counts";
  EXPECT_EQ(NamesOf(keeping), c.expectedNames);
  std::vector<std::string> paths = c.arrived;
  std::sort(paths.begin(), paths.end());
  for (std::size_t at = 0; at < paths.size() && at < c.expectedNames.size(); ++at)
    EXPECT_EQ(ReadBytes(dest_ + "/" + c.expectedNames[at]), "bytes of " + paths[at]) << paths[at];
  for (const std::string& name : c.already) EXPECT_EQ(ReadBytes(dest_ + "/" + name), "the user's own") << name;
  EXPECT_EQ(NamesIn(dest_).size(), c.already.size() + c.arrived.size()) << "no folder made, nothing else";
  EXPECT_EQ(said_, c.expectedSaid);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RenameTest,
    ::testing::Values(
        RenameCase{"FolderWithAFileBeside", {"a.txt", "sub/b.txt"}, {}, {"a.txt", "b.txt"},
                   {"DSZ: sub/b.txt is kept as b.txt"}},
        RenameCase{"FolderNameTwice", {"b.txt", "sub/b.txt", "x/y/b.txt"}, {}, {"b.txt", "b.txt.1", "b.txt.2"},
                   {"DSZ: sub/b.txt is kept as b.txt.1", "DSZ: x/y/b.txt is kept as b.txt.2"}},
        RenameCase{"DotFiles", {".bashrc", ".profile", "sub/.ssh"}, {}, {"_bashrc", "_profile", "_ssh"},
                   {"DSZ: .bashrc is kept as _bashrc", "DSZ: .profile is kept as _profile",
                    "DSZ: sub/.ssh is kept as _ssh"}},
        RenameCase{"DotFileWhereTheVisibleNameIsTaken", {".bashrc"}, {"_bashrc", ".bashrc"}, {"_bashrc.1"},
                   {"DSZ: .bashrc is kept as _bashrc.1"}},
        RenameCase{"HiddenFolderKeepsItsFile", {".ssh/authorized_keys"}, {}, {"authorized_keys"},
                   {"DSZ: .ssh/authorized_keys is kept as authorized_keys"}},
        RenameCase{"ControlBytesShownNeverWritten", {"e\033]2;x\007/.\033[2J"}, {}, {"_\033[2J"},
                   {"DSZ: e\\033]2;x\\007/.\\033[2J is kept as _\\033[2J"}},
        RenameCase{"TheNextFreeNameIsSaid", {"a.txt"}, {"a.txt"}, {"a.txt.1"}, {"DSZ: a.txt is kept as a.txt.1"}},
        RenameCase{"OneNameFromThreeFolders", {"a/x", "b/x", "x"}, {}, {"x", "x.1", "x.2"},
                   {"DSZ: a/x is kept as x", "DSZ: b/x is kept as x.1", "DSZ: x is kept as x.2"}},
        RenameCase{"VkarsOwnNamesInAnyCase",
                   {"vkar.cnf", "SEND.BAT", "sub/Rec.Bat", "vkar.cnf.txt"},
                   {},
                   {"SEND.BAT.1", "Rec.Bat.1", "vkar.cnf.1", "vkar.cnf.txt"},
                   {"DSZ: SEND.BAT is kept as SEND.BAT.1 (V-KAR's own files have that name)",
                    "DSZ: sub/Rec.Bat is kept as Rec.Bat.1 (V-KAR's own files have that name)",
                    "DSZ: vkar.cnf is kept as vkar.cnf.1 (V-KAR's own files have that name)"}}),
    [](const ::testing::TestParamInfo<RenameCase>& param) { return std::string(param.param.what); });

// A file that came in a folder and arrived short is kept as its last component's .part, its
// size found by the path it was announced under.
TEST_F(ReceivedFilesTest, APartialFileInAFolderIsFoundByItsAnnouncedPath) {
  ASSERT_EQ(mkdir((dir_ + "/in/sub").c_str(), 0700), 0);
  KeptOnly("sub/b.txt", "12");
  const Keeping keeping = Keep({{"sub/b.txt", 10}}, false);
  EXPECT_EQ(NamesOf(keeping), std::vector<std::string>{"b.txt.part"});
  EXPECT_EQ(said_, std::vector<std::string>{
                       "DSZ: sub/b.txt: only 2 of 10 bytes arrived; the partial file is kept as b.txt.part"});
}

TEST(NamesNoFileTest, IsANameWithoutAFileAtItsEnd) {
  for (const char* name : {"", "sub/", "/", "sub/.", "sub/..", ".", "..", "a/b/"}) EXPECT_TRUE(NamesNoFile(name)) << name;
  for (const char* name : {"a", "sub/a", ".a", "..a", "a.", "sub/...", "x/ 999"}) EXPECT_FALSE(NamesNoFile(name)) << name;
}

TEST(RefusedNameReasonTest, TellsAnAbsoluteNameFromOneLeadingUpward) {
  EXPECT_EQ(RefusedNameReason("/tmp/abs.txt"), "its name is absolute");
  EXPECT_EQ(RefusedNameReason("../escape.txt"), "its name leads out of the current directory");
  EXPECT_EQ(RefusedNameReason("sub/../../x"), "its name leads out of the current directory");
}

// Where the name a file wants is taken: what takes it, and the names then given.
struct FreeNameCase {
  const char* what;
  std::vector<std::string> files;  // in the destination before
  std::vector<std::string> danglingLinks;
  std::vector<std::string> directories;
  bool endedWell;  // without a size: false makes f a partial file
  const char* expected;
};

class FreeNameTest : public ReceivedFilesTest, public ::testing::WithParamInterface<FreeNameCase> {};

TEST_P(FreeNameTest, TakesTheFirstFreeNameAndReplacesNothing) {
  const FreeNameCase& c = GetParam();
  for (const std::string& name : c.files) WriteBytes(dest_ + "/" + name, "old " + name);
  for (const std::string& name : c.danglingLinks) {
    ASSERT_EQ(symlink((directory_ + "/nowhere").c_str(), (dest_ + "/" + name).c_str()), 0);
  }
  for (const std::string& name : c.directories) ASSERT_EQ(mkdir((dest_ + "/" + name).c_str(), 0700), 0);
  Linked("f", "new");
  const Keeping keeping = Keep({}, c.endedWell);
  EXPECT_EQ(keeping.failed, "");
  EXPECT_EQ(NamesOf(keeping), std::vector<std::string>{c.expected});
  EXPECT_EQ(ReadBytes(dest_ + "/" + c.expected), "new");
  for (const std::string& name : c.files) EXPECT_EQ(ReadBytes(dest_ + "/" + name), "old " + name);
  for (const std::string& name : c.danglingLinks) {
    EXPECT_EQ(fs::read_symlink(dest_ + "/" + name).string(), directory_ + "/nowhere");
    EXPECT_FALSE(fs::exists(directory_ + "/nowhere"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Taken, FreeNameTest,
    ::testing::Values(FreeNameCase{"Free", {"g", "f.2"}, {}, {}, true, "f"},
                      FreeNameCase{"FileThere", {"f"}, {}, {}, true, "f.1"},
                      FreeNameCase{"OneAndTwoThere", {"f", "f.1"}, {}, {}, true, "f.2"},
                      FreeNameCase{"AGapIsTaken", {"f", "f.2"}, {}, {}, true, "f.1"},
                      FreeNameCase{"DanglingLink", {}, {"f"}, {}, true, "f.1"},
                      FreeNameCase{"DanglingLinkAfterFile", {"f"}, {"f.1"}, {}, true, "f.2"},
                      FreeNameCase{"Directory", {}, {}, {"f"}, true, "f.1"},
                      FreeNameCase{"PartFree", {"f"}, {}, {}, false, "f.part"},
                      FreeNameCase{"PartThere", {"f.part"}, {}, {}, false, "f.part.1"},
                      FreeNameCase{"PartLinkThere", {"f.part"}, {"f.part.1"}, {}, false, "f.part.2"}),
    [](const ::testing::TestParamInfo<FreeNameCase>& param) { return std::string(param.param.what); });

// Beside a long run of taken names the next free one is found without trying each: one after a
// taken one, replacing nothing.
TEST_F(ReceivedFilesTest, ALongRunOfTakenNamesIsCrossed) {
  WriteBytes(dest_ + "/f", "old");
  for (int n = 1; n <= 1000; ++n) WriteBytes(dest_ + "/f." + std::to_string(n), "old");
  Linked("f", "new");
  const Keeping keeping = Keep({}, true);
  EXPECT_EQ(NamesOf(keeping), std::vector<std::string>{"f.1001"});
  EXPECT_EQ(ReadBytes(dest_ + "/f.1001"), "new");
  EXPECT_EQ(NamesIn(dest_).size(), 1002u);
}

TEST_F(ReceivedFilesTest, TheMessageNamesTheFreeNameGiven) {
  WriteBytes(dest_ + "/f.part", "older");
  Linked("f", "12");
  Keep({{"f", 9}}, true);
  EXPECT_EQ(said_, std::vector<std::string>{"DSZ: f: only 2 of 9 bytes arrived; the partial file is kept as f.part.1"});
}

class ModeTest : public ReceivedFilesTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(ModeTest, EveryFilePutInPlaceIsDataWhateverModeItCameWith) {
  const mode_t mask = GetParam();
  Linked("DSZ", "#!/bin/sh\necho run\n", 0755);
  Linked("short", "12", 0777);
  InOnly("plain", "p", 0600);
  KeptOnly("gone", "g");
  Keeping keeping;
  {
    const UmaskAs as(mask);
    keeping = Keep({{"short", 10}}, true);
    const mode_t after = umask(mask);
    EXPECT_EQ(after, mask) << "the umask was not given back";
  }
  ASSERT_EQ(NamesOf(keeping), (std::vector<std::string>{"DSZ", "gone", "plain", "short.part"}));
  for (const std::string& name : NamesOf(keeping)) {
    EXPECT_EQ(ModeOf(dest_ + "/" + name), 0666 & ~mask) << name;
  }
  EXPECT_NE(access((dest_ + "/DSZ").c_str(), X_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Umasks, ModeTest, ::testing::Values(mode_t{022}, mode_t{077}));

// Ways a file cannot be put in place that hold for root too. What could not be put in place
// stays in the private directory, with all after it.
TEST_F(ReceivedFilesTest, ADestinationGoneMeanwhileStopsAtTheFileThatCannotGoThere) {
  Linked("a", "12");
  Linked("b", "whole");
  InOnly("c", "whole too");
  // The destination goes as soon as the first file is in it.
  const Keeping keeping = KeepIn(into_.get(), {{"a", 9}}, true, [this](const std::string& line) {
    said_.push_back(line);
    fs::rename(dest_ + "/a.part", directory_ + "/a.part");
    fs::remove(dest_);
  });
  EXPECT_EQ(said_, std::vector<std::string>{"DSZ: a: only 2 of 9 bytes arrived; the partial file is kept as a.part"});
  EXPECT_EQ(NamesOf(keeping), std::vector<std::string>{"a.part"});
  EXPECT_EQ(keeping.failed, "b");
  EXPECT_EQ(keeping.whole, 0);
  EXPECT_EQ(keeping.parts, 1);
  EXPECT_EQ(NamesIn(dir_ + "/keep").size(), 3u) << "every file still linked";
  EXPECT_EQ(NamesIn(dir_ + "/in"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ReadBytes(dir_ + "/in/b"), "whole");
}

TEST_F(ReceivedFilesTest, AMissingDestinationKeepsNothing) {
  fs::remove(dest_);
  Linked("a", "12");
  const Keeping keeping = Keep({}, false);
  EXPECT_EQ(keeping.failed, "a.part");
  EXPECT_TRUE(keeping.files.empty());
  EXPECT_TRUE(said_.empty());
  EXPECT_EQ(ReadBytes(dir_ + "/in/a"), "12");
}

TEST_F(ReceivedFilesTest, APartialFileWhoseNameLeavesNoRoomForPartCannotBePutInPlace) {
  const std::string longest(255, 'n');
  Linked("a", "a");
  Linked(longest, "12");
  const Keeping keeping = Keep({}, false);
  EXPECT_EQ(NamesOf(keeping), std::vector<std::string>{"a.part"});
  EXPECT_EQ(keeping.failed, longest + ".part");
  EXPECT_EQ(ReadBytes(dir_ + "/in/" + longest), "12");
}

TEST_F(ReceivedFilesTest, ADestinationOnAnotherFileSystemCannotTakeTheFiles) {
  const std::string shm = "/dev/shm";
  struct stat here {};
  struct stat there {};
  if (stat(shm.c_str(), &there) != 0 || stat(directory_.c_str(), &here) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << shm << " is not another file system than " << directory_;
  }
  std::string pattern = shm + "/vkar-keep-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  Linked("a", "12");
  const Fd other(open(pattern.c_str(), kBaseOpen));
  const Keeping keeping = KeepIn(other.get(), {}, true, nullptr);
  const std::vector<std::string> left = NamesIn(pattern);
  fs::remove_all(pattern);
  EXPECT_EQ(keeping.failed, "a");
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(ReadBytes(dir_ + "/in/a"), "12");
}

// A file system without hard links (FAT, say), as the kernel makes it look to a process whose
// link calls it refuses; with noReplace false, one that does not know RENAME_NOREPLACE either
// (renameat2 with flags is refused as such a file system refuses it). Installed in a child
// process only. Returns whether it could be.
bool WithoutHardLinks(bool noReplace) {
  constexpr unsigned kFlagsLow = offsetof(seccomp_data, args[4])
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                                 + 4
#endif
      ;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
#ifdef SYS_link
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_link, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsLow),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, noReplace ? SECCOMP_RET_ALLOW : SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

class WithoutHardLinksTest : public ReceivedFilesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WithoutHardLinksTest, FilesAreMovedInPlaceReplacingNothing) {
  Linked("f", "whole", 0755);  // linked into keep/ before: in/'s twin must not come twice
  Linked("g", "whole g");
  WriteBytes(dest_ + "/g", "old g");
  KeptOnly("p", "12");
  InOnly("h", "only in in/");
  constexpr int kNoFilter = 200;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!WithoutHardLinks(GetParam())) _exit(kNoFilter);
    const UmaskAs as(027);
    const Keeping keeping = KeepIn(into_.get(), {{"p", 10}}, true, nullptr);
    _exit(keeping.failed.empty() ? static_cast<int>(keeping.files.size()) : 100);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoFilter) GTEST_SKIP() << "no seccomp filter can be installed here";
  EXPECT_EQ(WEXITSTATUS(status), 4) << "files put in place, or 100 when one could not be";
  EXPECT_EQ(NamesIn(dest_), (std::vector<std::string>{"f", "g", "g.1", "h", "p.part"}));
  EXPECT_EQ(ReadBytes(dest_ + "/g"), "old g");
  EXPECT_EQ(ReadBytes(dest_ + "/g.1"), "whole g");
  EXPECT_EQ(ReadBytes(dest_ + "/p.part"), "12");
  for (const char* name : {"f", "g.1", "h", "p.part"}) EXPECT_EQ(ModeOf(dest_ + "/" + name), mode_t{0640}) << name;
  EXPECT_TRUE(NamesIn(dir_ + "/keep").empty());
  EXPECT_EQ(NamesIn(dir_ + "/in"), (std::vector<std::string>{"f", "g"}));
}

INSTANTIATE_TEST_SUITE_P(Renames, WithoutHardLinksTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "NoReplaceKnown" : "NoReplaceUnknown");
                         });

// Each regular file lrzsz makes, in a folder too, is linked once by a sweep; no link is
// followed, and the link keeps what lrzsz removes.
TEST_F(ReceivedFilesTest, EachArrivalIsLinkedOnce) {
  InOnly("new", "n");
  InOnly(".dot", "d");
  ASSERT_EQ(mkdir((dir_ + "/in/sub").c_str(), 0700), 0);
  InOnly("sub/inner", "i");
  WriteBytes(directory_ + "/outside", "x");
  ASSERT_EQ(symlink((directory_ + "/outside").c_str(), (dir_ + "/in/link").c_str()), 0);
  ASSERT_EQ(symlink(directory_.c_str(), (dir_ + "/in/sub/up").c_str()), 0);
  receiving_->Sweep();
  receiving_->Sweep();  // nothing new: nothing linked twice

  std::vector<std::string> paths;
  for (const Arrival& arrival : receiving_->Arrivals()) {
    paths.push_back(arrival.path);
    EXPECT_EQ(InodeOf(dir_ + "/keep/" + arrival.keepName), InodeOf(dir_ + "/in/" + arrival.path)) << arrival.path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{".dot", "new", "sub/inner"}));
  EXPECT_EQ(NamesIn(dir_ + "/keep").size(), 3u);

  // Once lrzsz removes a file, the link keeps it; a sweep after the events finds nothing more.
  ASSERT_EQ(unlink((dir_ + "/in/new").c_str()), 0);
  receiving_->Sweep();
  EXPECT_EQ(receiving_->Arrivals().size(), 3u);
  const Keeping keeping = Keep({}, true);
  EXPECT_EQ(ReadBytes(dest_ + "/new"), "n");
  EXPECT_EQ(NamesOf(keeping), (std::vector<std::string>{"_dot", "new", "inner"}));
}

// A file linked by the name it was offered under, folders and all, as rz opened it; a name that
// leads out, or a file not there, is none.
TEST_F(ReceivedFilesTest, AFileIsLinkedByItsPath) {
  ASSERT_EQ(mkdir((dir_ + "/in/sub").c_str(), 0700), 0);
  InOnly("sub/b.txt", "b");
  WriteBytes(directory_ + "/outside", "x");
  ASSERT_EQ(symlink(directory_.c_str(), (dir_ + "/in/up").c_str()), 0);
  EXPECT_TRUE(receiving_->LinkPath("sub/b.txt"));
  EXPECT_TRUE(receiving_->LinkPath("sub/b.txt")) << "once linked, still there";
  EXPECT_FALSE(receiving_->LinkPath("sub/none"));
  EXPECT_FALSE(receiving_->LinkPath("up/outside")) << "no link followed";
  EXPECT_FALSE(receiving_->LinkPath("../outside"));
  EXPECT_FALSE(receiving_->LinkPath("/etc/passwd"));
  ASSERT_EQ(receiving_->Arrivals().size(), 1u);
  EXPECT_EQ(receiving_->Arrivals()[0].path, "sub/b.txt");
  // lrzsz removes it: the link keeps it.
  ASSERT_EQ(unlink((dir_ + "/in/sub/b.txt").c_str()), 0);
  EXPECT_EQ(ReadBytes(dir_ + "/keep/" + receiving_->Arrivals()[0].keepName), "b");
}

// However deep the folders of a name, its file is kept by its last component.
TEST_F(ReceivedFilesTest, AFileManyFoldersDownIsKept) {
  std::string path;
  for (int depth = 0; depth < 100; ++depth) {
    path += "d/";
    ASSERT_EQ(mkdir((dir_ + "/in/" + path).c_str(), 0700), 0);
    if (depth % 10 == 0) receiving_->Sweep();  // some folders seen as they come, some later
  }
  InOnly(path + "deep.txt", "down there");
  const Keeping keeping = Keep({{path + "deep.txt", 10}}, true);
  EXPECT_EQ(NamesOf(keeping), std::vector<std::string>{"deep.txt"});
  EXPECT_EQ(ReadBytes(dest_ + "/deep.txt"), "down there");
}

// A file moved out of lrzsz's way is the same arrival under its new name.
TEST_F(ReceivedFilesTest, ARenamedArrivalKeepsItsLink) {
  Linked("f", "first");
  ASSERT_TRUE(receiving_->Rename("f", "f.0"));
  InOnly("f", "second");
  const Keeping keeping = Keep({}, true);
  EXPECT_EQ(NamesOf(keeping), (std::vector<std::string>{"f", "f.0"}));
  EXPECT_EQ(ReadBytes(dest_ + "/f"), "second");
  EXPECT_EQ(ReadBytes(dest_ + "/f.0"), "first");
}

class ReceivingDirTest : public platform::TempDirTest {
 protected:
  ReceivingDirTest() : TempDirTest("vkar-receiving-") {}
  void SetUp() override {
    TempDirTest::SetUp();
    here_.Reset(open(directory_.c_str(), kBaseOpen));
    ASSERT_GE(here_.get(), 0);
  }

  // dir is a private directory with in/ and keep/, all of mode 0700, and nothing else.
  static void ExpectPrivate(const std::string& dir) {
    for (const std::string& made : {dir, dir + "/in", dir + "/keep"}) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(made))) << made;
      EXPECT_EQ(ModeOf(made), mode_t{0700}) << made;
    }
    EXPECT_EQ(NamesIn(dir), (std::vector<std::string>{"in", "keep"}));
  }

  Fd here_{-1};
};

TEST_F(ReceivingDirTest, IsNamedAfterTheProcessWhenThatNameIsFree) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0777}}) {
    std::unique_ptr<ReceivingDir> dir;
    {
      const UmaskAs as(mask);
      dir = ReceivingDir::Make(here_.get(), 4242);
    }
    ASSERT_NE(dir, nullptr) << "umask " << mask;
    EXPECT_EQ(dir->Name(), ".vkar-receiving.4242") << "umask " << mask;
    ExpectPrivate(directory_ + "/" + dir->Name());
    dir.reset();
    EXPECT_TRUE(NamesIn(directory_).empty()) << "removed with what it held";
  }
}

// What may have the process's name already: another's directory, or anything else.
TEST_F(ReceivingDirTest, ANameTakenIsLeftAloneForAFreshOne) {
  const std::string taken = directory_ + "/.vkar-receiving.77";
  const std::vector<std::string> takers = {"directory", "file", "dangling link"};
  for (const std::string& taker : takers) {
    SCOPED_TRACE(taker);
    if (taker == "directory") {
      ASSERT_EQ(mkdir(taken.c_str(), 0755), 0);
      WriteBytes(taken + "/theirs", "t");
    } else if (taker == "file") {
      WriteBytes(taken, "t");
    } else {
      ASSERT_EQ(symlink((directory_ + "/nowhere").c_str(), taken.c_str()), 0);
    }
    std::unique_ptr<ReceivingDir> dir = ReceivingDir::Make(here_.get(), 77);
    ASSERT_NE(dir, nullptr);
    EXPECT_NE(dir->Name(), ".vkar-receiving.77");
    EXPECT_EQ(dir->Name().substr(0, 16), ".vkar-receiving.");
    EXPECT_EQ(dir->Name().size(), 16u + 6);
    ExpectPrivate(directory_ + "/" + dir->Name());
    dir.reset();
    if (taker == "directory") {
      EXPECT_EQ(NamesIn(taken), std::vector<std::string>{"theirs"});
    } else if (taker == "file") {
      EXPECT_EQ(ReadBytes(taken), "t");
    } else {
      EXPECT_EQ(fs::read_symlink(taken).string(), directory_ + "/nowhere");
      EXPECT_FALSE(fs::exists(directory_ + "/nowhere"));
    }
    EXPECT_EQ(NamesIn(directory_), std::vector<std::string>{".vkar-receiving.77"});
    fs::remove_all(taken);
  }
}

TEST_F(ReceivingDirTest, ADirectoryThatCannotBeWrittenGivesNone) {
  WriteBytes(directory_ + "/file", "f");
  const Fd file(open((directory_ + "/file").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(ReceivingDir::Make(file.get(), 1), nullptr);
  EXPECT_EQ(ReceivingDir::Make(-1, 1), nullptr);
  EXPECT_EQ(NamesIn(directory_), std::vector<std::string>{"file"});
}

TEST_F(ReceivingDirTest, RemovingTakesTheWholeTreeButNothingALinkPointsTo) {
  std::unique_ptr<ReceivingDir> dir = ReceivingDir::Make(here_.get(), 9);
  ASSERT_NE(dir, nullptr);
  const std::string path = directory_ + "/" + dir->Name();
  WriteBytes(path + "/in/a", "a");
  dir->Sweep();
  fs::create_directories(path + "/in/sub/deeper");
  WriteBytes(path + "/in/sub/deeper/.file", "f");
  ASSERT_EQ(mkdir((directory_ + "/theirs").c_str(), 0700), 0);
  WriteBytes(directory_ + "/theirs/file", "t");
  ASSERT_EQ(symlink((directory_ + "/theirs").c_str(), (path + "/keep/link").c_str()), 0);
  ASSERT_EQ(symlink((directory_ + "/theirs").c_str(), (path + "/in/link").c_str()), 0);

  dir.reset();
  EXPECT_EQ(NamesIn(directory_), std::vector<std::string>{"theirs"});
  EXPECT_EQ(ReadBytes(directory_ + "/theirs/file"), "t");
}

// Another user of a directory both can write moves the private directory away and puts one of
// theirs in its place, its keep/ a link to the user's home: nothing goes by the name again.
TEST_F(ReceivingDirTest, ADirectorySwappedUnderItsNameIsNeverFollowed) {
  std::unique_ptr<ReceivingDir> dir = ReceivingDir::Make(here_.get(), 5);
  ASSERT_NE(dir, nullptr);
  const std::string path = directory_ + "/" + dir->Name();
  const std::string home = directory_ + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  WriteBytes(home + "/id_rsa", "secret");
  ASSERT_EQ(chmod((home + "/id_rsa").c_str(), 0600), 0);
  ASSERT_EQ(rename(path.c_str(), (directory_ + "/moved").c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((path + "/in").c_str(), 0755), 0);
  ASSERT_EQ(symlink(home.c_str(), (path + "/keep").c_str()), 0);
  WriteBytes(path + "/in/.bashrc", "planted");

  // What lrzsz writes goes where it runs: the directory made, wherever it is now.
  const Fd made(openat(dir->In(), "real.bin", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_GE(made.get(), 0);
  ASSERT_EQ(write(made.get(), "real", 4), 4);
  dir->Sweep();
  dir->Sweep();
  std::vector<std::string> paths;
  for (const Arrival& arrival : dir->Arrivals()) paths.push_back(arrival.path);
  EXPECT_EQ(paths, std::vector<std::string>{"real.bin"});
  EXPECT_EQ(dir->Problem(), dir->Name() + " was replaced by another while the files came in");

  const Fd into(open(directory_.c_str(), kBaseOpen));
  const Keeping keeping = KeepReceived(*dir, into.get(), {}, true, "DSZ", nullptr);
  EXPECT_EQ(NamesOf(keeping), std::vector<std::string>{"real.bin"});
  EXPECT_EQ(ReadBytes(directory_ + "/real.bin"), "real");
  dir.reset();
  EXPECT_EQ(NamesIn(home), std::vector<std::string>{"id_rsa"});
  EXPECT_EQ(ModeOf(home + "/id_rsa"), mode_t{0600});
  EXPECT_EQ(ReadBytes(path + "/in/.bashrc"), "planted") << "the other directory is left as it is";
  EXPECT_TRUE(NamesIn(directory_ + "/moved").empty()) << "the one made is emptied where it went";
}

TEST_F(ReceivingDirTest, ADirectoryMovedAwayIsSaid) {
  std::unique_ptr<ReceivingDir> dir = ReceivingDir::Make(here_.get(), 6);
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->Problem(), "");
  ASSERT_EQ(rename((directory_ + "/" + dir->Name()).c_str(), (directory_ + "/elsewhere").c_str()), 0);
  EXPECT_EQ(dir->Problem(), dir->Name() + " was moved away while the files came in");
}

}  // namespace
}  // namespace line
