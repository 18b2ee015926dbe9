// Real transfers: build/vkar's command lines run the adapters in drivers/ (found by the program
// itself, not put on PATH here), which run lrzsz on a loopback serial line to lrzsz on the far
// end; the files compared byte for byte. Then the adapters' own failures, and the demo of the
// run command.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "loopback_line.h"
#include "session_output.h"
#include "test_bytes.h"
#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::BinaryBytes;
using e2e::CountOf;
using e2e::Milliseconds;
using e2e::OutputHas;

using e2e::kNotice;
// A transfer on a loaded machine, under the sanitizers, with an Xmodem side that waits for its
// partner's next request.
constexpr Milliseconds kTransfer{90000};

// The demo script and the reference files that the demo's transfers are compared with are read
// from the source tree, not from the build directory.
const std::string kSourceDir = VKAR_SOURCE_DIR;
const std::string kDrivers = std::string(VKAR_BUILD_DIR) + "/drivers";  // the checkout's adapters, built

// Sixty numbered lines with CR LF ends, 1311 bytes in all (9 lines of 21 bytes and 51 of 22). That
// is no multiple of 128, so an Xmodem copy of this text needs padding.
std::string TextBytes() {
  std::string text;
  for (int line = 1; line <= 60; ++line) text += "line " + std::to_string(line) + " of the notes\r\n";
  return text;
}

// What an Xmodem receiver keeps of bytes: whole 128-byte blocks, the last filled with Ctrl-Z.
void ExpectXmodemCopy(const std::string& received, const std::string& sent) {
  // Rounds up to whole blocks: 3000 bytes give 3127 / 128 = 24 blocks, so 3072 bytes with 72 of
  // padding. A size that is already a multiple of 128 gets no extra block.
  const std::size_t blocks = (sent.size() + 127) / 128;
  // The size has to be settled before the lines below: with fewer bytes received than sent, substr
  // would throw and the padding length would wrap around. A failure here leaves this helper, not
  // the test that called it.
  ASSERT_EQ(received.size(), blocks * 128);
  EXPECT_EQ(received.substr(0, sent.size()), sent) << "the bytes sent, unchanged";
  EXPECT_EQ(received.substr(sent.size()), std::string(received.size() - sent.size(), '\x1a')) << "the padding";
}

// A run of build/vkar with port 2 on a loopback line, and a directory for the remote side.
class Transfers : public testing::Test {
 protected:
  void SetUp() override {
    line_ = e2e::LineWithRemoteDir(run_.Dir());
    ASSERT_TRUE(line_->Ready()) << line_->Log();
    run_.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  }

  e2e::PtySession& StartVkar() {
    e2e::SessionOptions options;
    options.setEnv.emplace_back("VKAR_PORT2", line_->Local());
    e2e::PtySession& vkar = run_.Start(std::move(options));
    // EXPECT and not ASSERT, because googletest's fatal assertions need a function that returns
    // void. A failed start is therefore recorded, and the test goes on with the session.
    EXPECT_TRUE(e2e::WaitForMainScreen(vkar));
    return vkar;
  }

  // Starts a program on the far end, with the remote directory as its place for files. The remote
  // programs of one test share the log path, so RemoteLog() serves as the failure text for
  // whichever is running.
  e2e::LoopbackLine::Remote Remote(const std::vector<std::string>& argv) {
    return line_->RunRemote(argv, run_.PathOf("remote"), run_.PathOf("remote.log"));
  }
  std::string RemoteFile(const std::string& name) const { return e2e::ReadWholeFile(run_.PathOf("remote/" + name)); }
  std::string RemoteLog() const { return e2e::ReadWholeFile(run_.PathOf("remote.log")); }

  // After the completion notice, a key brings the main menu back.
  void BackToMainMenu(e2e::PtySession& vkar) {
    // The test must wait for the menu before it types the next command, as the notice takes the
    // first key for itself.
    vkar.SendKeys(" ");
    ASSERT_TRUE(e2e::WaitForMainScreen(vkar)) << Screen(vkar);
  }

  // Declared before line_ and so destroyed after it: the line lives in a directory of this run.
  // The line is a pointer because that directory has to be made in SetUp before the line can be
  // constructed.
  e2e::VkarRun run_;
  std::unique_ptr<e2e::LoopbackLine> line_;
};

TEST_F(Transfers, ZmodemSendsTwoFilesAndReceivesOneThroughTheCommandFiles) {
  const std::string binary = BinaryBytes(210000, 1);
  const std::string text = TextBytes();
  run_.WriteFile("image.bin", binary);
  run_.WriteFile("notes.txt", text);
  e2e::PtySession& vkar = StartVkar();

  // The receiver is started first and waits for the sender. V-KAR then gets its whole input in one
  // go: U, Z, a bare Enter, and both names with a blank between them.
  e2e::LoopbackLine::Remote receiver = Remote({"rz", "--binary"});
  vkar.SendKeys("uz\rimage.bin notes.txt\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, kTransfer)) << Screen(vkar) << RemoteLog();
  // The notice tells that the near side is done, while rz may still be finishing. Its exit is
  // awaited before its files are read.
  EXPECT_EQ(receiver.Wait(kTransfer), 0) << RemoteLog();
  EXPECT_EQ(RemoteFile("image.bin"), binary);
  EXPECT_EQ(RemoteFile("notes.txt"), text);
  // The command file carries the names as they were typed, behind the port from vkar.cnf, and ends
  // in CR LF.
  EXPECT_EQ(run_.ReadFile("send.bat"), "DSZ port 2 sz image.bin notes.txt\r\n");

  BackToMainMenu(vkar);
  const std::string incoming = BinaryBytes(60000, 2);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before sz
  // opens the file.
  std::ofstream(run_.PathOf("remote/incoming.bin"), std::ios::binary) << incoming;
  vkar.SendKeys("dz\r");
  // The sender starts once the adapter has said that it is receiving, so that its opening does not
  // reach a line nobody reads yet. This is the session's first receive, so the text cannot come
  // from an earlier one.
  ASSERT_TRUE(OutputHas(vkar, "DSZ: receiving by Zmodem", kTransfer)) << Screen(vkar);
  e2e::LoopbackLine::Remote sender = Remote({"sz", "--binary", "incoming.bin"});
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, kTransfer)) << Screen(vkar) << RemoteLog();
  EXPECT_EQ(sender.Wait(kTransfer), 0) << RemoteLog();
  EXPECT_EQ(run_.ReadFile("incoming.bin"), incoming);
  EXPECT_EQ(run_.ReadFile("rec.bat"), "DSZ port 2 rz\r\n");
}

// A file already there is never replaced: the one received gets a new name.
TEST_F(Transfers, ZmodemReceiveKeepsAFileOfTheSameName) {
  // The content differs from what is sent, so a file replaced or appended to would show in the
  // comparison below.
  run_.WriteFile("incoming.txt", "the user's own file\n");
  std::ofstream(run_.PathOf("remote/incoming.txt"), std::ios::binary) << TextBytes();
  e2e::PtySession& vkar = StartVkar();
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(OutputHas(vkar, "DSZ: receiving by Zmodem", kTransfer)) << Screen(vkar);
  e2e::LoopbackLine::Remote sender = Remote({"sz", "--binary", "incoming.txt"});
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, kTransfer)) << Screen(vkar) << RemoteLog();
  EXPECT_EQ(sender.Wait(kTransfer), 0) << RemoteLog();
  EXPECT_EQ(run_.ReadFile("incoming.txt"), "the user's own file\n");
  // The new name is the old one with ".1" behind it. The whole received text must be there,
  // besides the untouched original.
  EXPECT_EQ(run_.ReadFile("incoming.txt.1"), TextBytes()) << "the received file under a new name";
}

TEST_F(Transfers, XmodemThroughWxtermOneFileEachWay) {
  const std::string outgoing = BinaryBytes(3000, 3);  // not a whole number of blocks
  run_.WriteFile("outgoing.bin", outgoing);
  e2e::PtySession& vkar = StartVkar();

  // The receiver starts once sx waits for it: a request dropped with what waited on the line
  // before the transfer, or one that crossed a first block sent unasked, would have that block
  // sent twice and put the two sides one block apart.
  constexpr std::string_view kQuestion = "send or receive a file?";
  vkar.SendKeys("w");
  ASSERT_TRUE(OutputHas(vkar, kQuestion, kTransfer)) << Screen(vkar);
  // "s" and Enter choose sending; the name and a second Enter answer the question after it.
  vkar.SendKeys("s\routgoing.bin\r");
  ASSERT_TRUE(OutputHas(vkar, "wxterm: start the Xmodem receive on the remote side now", kTransfer)) << Screen(vkar);
  // Xmodem transmits no file name, so the receiving side has to be given one: here as an argument
  // of rx, and further down as the arrived.txt typed to wxterm.
  e2e::LoopbackLine::Remote receiver = Remote({"rx", "--binary", "--with-crc", "got.bin"});
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, kTransfer)) << Screen(vkar) << RemoteLog();
  EXPECT_EQ(receiver.Wait(kTransfer), 0) << RemoteLog();
  ExpectXmodemCopy(RemoteFile("got.bin"), outgoing);

  BackToMainMenu(vkar);
  const std::string incoming = TextBytes();
  std::ofstream(run_.PathOf("remote/incoming.txt"), std::ios::binary) << incoming;
  // This way round the remote side may start first: an Xmodem sender waits for the receiver's
  // request before it sends a block.
  e2e::LoopbackLine::Remote sender = Remote({"sx", "--binary", "incoming.txt"});
  vkar.SendKeys("w");
  // The raw output still holds the question of the first transfer, so a plain search would succeed
  // at once and the keys would be sent too early. The second occurrence is the one to wait for.
  ASSERT_TRUE(vkar.WaitUntil([&] { return CountOf(vkar.RawOutput(), kQuestion) == 2; }, kTransfer)) << Screen(vkar);
  vkar.SendKeys("r\rarrived.txt\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, kTransfer)) << Screen(vkar) << RemoteLog();
  EXPECT_EQ(sender.Wait(kTransfer), 0) << RemoteLog();
  // The 1311 bytes sent arrive as 11 blocks, 1408 bytes, the last 97 of them Ctrl-Z.
  ExpectXmodemCopy(run_.ReadFile("arrived.txt"), incoming);
}

// The menu key and wxterm's answers typed in one go: V-KAR takes only its own key, and wxterm reads
// the rest as its answers.
TEST_F(Transfers, XmodemAnswersTypedAheadReachWxterm) {
  const std::string outgoing = BinaryBytes(2000, 8);
  run_.WriteFile("ahead.bin", outgoing);
  e2e::PtySession& vkar = StartVkar();
  vkar.SendKeys("ws\rahead.bin\r");
  ASSERT_TRUE(OutputHas(vkar, "wxterm: start the Xmodem receive on the remote side now", kTransfer)) << Screen(vkar);
  e2e::LoopbackLine::Remote receiver = Remote({"rx", "--binary", "--with-crc", "got.bin"});
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, kTransfer)) << Screen(vkar) << RemoteLog();
  EXPECT_EQ(receiver.Wait(kTransfer), 0) << RemoteLog();
  ExpectXmodemCopy(RemoteFile("got.bin"), outgoing);
}

// wxterm's questions stand on a screen of their own, not over V-KAR's box; Enter at the first
// goes back to V-KAR as a choice, not a failure: no failed-run line, the notice at once.
TEST_F(Transfers, XmodemAsksOnAClearedScreenAndEnterGoesBack) {
  e2e::PtySession& vkar = StartVkar();
  constexpr std::string_view kQuestion = "send or receive a file?";
  vkar.SendKeys("w");
  ASSERT_TRUE(OutputHas(vkar, kQuestion, kTransfer)) << Screen(vkar);
  ASSERT_TRUE(vkar.WaitForText(1, 1, "Xmodem on port 2 (" + line_->Local() + "):", kTransfer)) << Screen(vkar);
  ASSERT_TRUE(vkar.WaitForText(2, 1, "send or receive a file? [s/r, Enter goes back]", kTransfer)) << Screen(vkar);
  // The port's line and the question take the first rows; nothing of the box is left.
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(vkar.RowText(row).find_first_not_of(' '), std::string::npos) << row;
  vkar.SendKeys("\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, kTransfer)) << Screen(vkar);
  EXPECT_EQ(CountOf(vkar.RawOutput(), "wxterm: nothing chosen, no transfer; back to V-KAR"), 1u) << vkar.RawOutput();
  EXPECT_EQ(vkar.RawOutput().find("The transfer program ended"), std::string::npos) << vkar.RawOutput();
}

// Names keep every byte: an Xmodem receive into a name with a trailing blank is kept and told
// under that name, blank and all.
TEST_F(Transfers, XmodemReceiveKeepsEveryByteOfTheName) {
  run_.WriteFile("got ", "the user's own file\n");
  const std::string incoming = TextBytes();
  std::ofstream(run_.PathOf("remote/incoming.txt"), std::ios::binary) << incoming;
  e2e::SessionOptions options;
  options.argv = {kDrivers + "/wxterm"};
  options.workingDirectory = run_.Dir();
  options.setEnv = {{"VKAR_PORT2", line_->Local()}, {"VKAR_COMPORT", "2"}, {"VKAR_LOCK_DIR", run_.Dir()}};
  e2e::PtySession wxterm(std::move(options));
  ASSERT_TRUE(OutputHas(wxterm, "send or receive a file?", kTransfer));
  e2e::LoopbackLine::Remote sender = Remote({"sx", "--binary", "incoming.txt"});
  wxterm.SendKeys("r\rgot \r");
  const e2e::ExitStatus status = wxterm.WaitExit(kTransfer);
  ASSERT_TRUE(status.finished);
  EXPECT_TRUE(status.exited && status.code == 0) << wxterm.RawOutput();
  EXPECT_EQ(sender.Wait(kTransfer), 0) << RemoteLog();
  EXPECT_EQ(run_.ReadFile("got "), "the user's own file\n");
  ExpectXmodemCopy(run_.ReadFile("got .1"), incoming);
  EXPECT_NE(wxterm.RawOutput().find("wxterm: got  is kept as got .1\r\n"), std::string::npos)
      << wxterm.RawOutput();
  EXPECT_NE(wxterm.RawOutput().find("wxterm: received got .1, "), std::string::npos) << wxterm.RawOutput();
}

// A name of blanks, and names with leading, doubled and trailing blanks, a tab and a backslash,
// go out under those names, every byte.
TEST_F(Transfers, ZmodemSendKeepsEveryByteOfTheNames) {
  const std::vector<std::string> names = {"   ", " lead", "two  blanks", "trail ", "tab\there", "back\\slash"};
  e2e::SessionOptions options;
  options.argv = {kDrivers + "/DSZ", "port", "2", "sz"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    run_.WriteFile(names[i], "file " + std::to_string(i) + "\n");
    options.argv.push_back(names[i]);
  }
  options.workingDirectory = run_.Dir();
  options.setEnv = {{"VKAR_PORT2", line_->Local()}, {"VKAR_LOCK_DIR", run_.Dir()}};
  e2e::LoopbackLine::Remote receiver = Remote({"rz", "--binary"});
  e2e::PtySession dsz(std::move(options));
  const e2e::ExitStatus status = dsz.WaitExit(kTransfer);
  ASSERT_TRUE(status.finished);
  EXPECT_TRUE(status.exited && status.code == 0) << dsz.RawOutput();
  EXPECT_EQ(receiver.Wait(kTransfer), 0) << RemoteLog();
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(RemoteFile(names[i]), "file " + std::to_string(i) + "\n") << "'" << names[i] << "'";
  EXPECT_NE(dsz.RawOutput().find("DSZ: sent 6 files, 42 bytes, in "), std::string::npos) << dsz.RawOutput();
}

// The example driver of the documentation, a DSZ of one's own in a few lines of sh: put first on
// PATH it wins over the one that comes with V-KAR, and sends and receives by Zmodem.
TEST_F(Transfers, TheExampleDriverSendsAndReceives) {
  const std::string mine = run_.PathOf("mine");
  std::filesystem::create_directory(mine);
  std::filesystem::copy_file(kSourceDir + "/doc/examples/DSZ", mine + "/DSZ");
  std::filesystem::permissions(mine + "/DSZ", std::filesystem::perms::owner_all);
  const std::string outgoing = BinaryBytes(50000, 5);
  run_.WriteFile("out.bin", outgoing);
  e2e::SessionOptions options;
  options.setEnv = {{"VKAR_PORT2", line_->Local()}, {"PATH", mine + ":" + std::getenv("PATH")}};
  e2e::PtySession& vkar = run_.Start(std::move(options));
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));

  e2e::LoopbackLine::Remote receiver = Remote({"rz", "--binary"});
  vkar.SendKeys("uz\rout.bin\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, kTransfer)) << Screen(vkar) << RemoteLog();
  EXPECT_EQ(receiver.Wait(kTransfer), 0) << RemoteLog();
  EXPECT_TRUE(RemoteFile("out.bin") == outgoing) << "the file received is not the one sent";
  EXPECT_EQ(vkar.RawOutput().find("DSZ: sending"), std::string::npos) << "the driver that comes with V-KAR ran";

  BackToMainMenu(vkar);
  const std::string incoming = BinaryBytes(40000, 6);
  std::ofstream(run_.PathOf("remote/in.bin"), std::ios::binary) << incoming;
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(OutputHas(vkar, "rz waiting to receive.", kTransfer)) << Screen(vkar);
  e2e::LoopbackLine::Remote sender = Remote({"sz", "--binary", "in.bin"});
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, kTransfer)) << Screen(vkar);
  EXPECT_EQ(sender.Wait(kTransfer), 0);
  EXPECT_TRUE(run_.ReadFile("in.bin") == incoming) << "the file received is not the one sent";
}

// ---------------------------------------------------------------------------------------------
// The adapters on their own: every failure says what went wrong and ends with a non-zero status.

struct FailureCase {
  // Becomes the last part of the test's name, so it must be unique in the table and consist of
  // letters, digits and underscores.
  const char* name;
  // Must not be empty: the first element is taken as a file name in kDrivers, the rest are passed
  // on unchanged.
  std::vector<std::string> args;  // the adapter, then its arguments
  // TOOLS as a value is replaced by the directory from ToolsWithoutLrzsz. Both words are replaced
  // only where they are the whole value, not inside a longer one.
  std::vector<std::pair<std::string, std::string>> env;  // LINE in a value: the loopback's near end
  // Not null; an empty string means that nothing is typed.
  const char* keys;                                      // typed at its questions
  std::vector<std::string> messages;                     // each in what it wrote
};
// googletest finds this overload by argument lookup and prints a case by its name; without it a
// failure would show the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailureCases[] = {
    {"LrzszMissing", {"DSZ", "port", "2", "sz", "data.bin"}, {{"PATH", "TOOLS"}}, "",
     {"DSZ: lrzsz is not installed (no sz or lsz on PATH)", "apt-get install lrzsz"}},
    {"LrzszMissingForXmodem", {"wxterm"}, {{"PATH", "TOOLS"}, {"VKAR_COMPORT", "2"}}, "",
     {"wxterm: lrzsz is not installed (no sx or lsx on PATH)"}},
    {"FileMissing", {"DSZ", "port", "2", "sz", "data.bin", "missing.zip"}, {{"VKAR_PORT2", "LINE"}}, "",
     {"DSZ: missing.zip: no such file to send"}},
    {"NoFileNamed", {"DSZ", "port", "2", "sz"}, {{"VKAR_PORT2", "LINE"}}, "", {"DSZ: no file to send"}},
    {"DeviceMissing", {"DSZ", "port", "2", "rz"}, {{"VKAR_PORT2", "/dev/vkar-no-such-device"}}, "",
     {"DSZ: port 2 is /dev/vkar-no-such-device, which does not exist.", "    VKAR_PORT2=/dev/"}},
    {"DefaultDeviceMissing", {"DSZ", "port", "9", "rz"}, {}, "",
     {"DSZ: port 9 is /dev/ttyS8, which does not exist.", "    VKAR_PORT9=/dev/"}},
    {"NoSerialLine", {"DSZ", "port", "2", "rz"}, {{"VKAR_PORT2", "/dev/null"}}, "",
     {"DSZ: port 2 is /dev/null, which is no serial line"}},
    {"NegativePort", {"DSZ", "port-1", "rz"}, {}, "", {"DSZ: port -1 is no serial port number"}},
    {"PortIsTheTerminal", {"DSZ", "port", "2", "sz", "data.bin"}, {{"VKAR_PORT2", "/dev/tty"}}, "",
     {"DSZ: port 2 is /dev/tty, which is no serial line (it is your own terminal)."}},
    {"XmodemPortIsTheTerminal", {"wxterm"}, {{"VKAR_PORT2", "/dev/tty"}, {"VKAR_COMPORT", "2"}}, "",
     {"wxterm: port 2 is /dev/tty, which is no serial line (it is your own terminal)."}},
    // Refused before anything else: also before lrzsz is looked for.
    {"AnswerTimeNotANumber", {"DSZ", "port", "2", "rz"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_ANSWER_SECONDS", "abc"}, {"PATH", "TOOLS"}},
     "", {"DSZ: VKAR_ANSWER_SECONDS must be a whole number of seconds from 1 to 86400, not 'abc'"}},
    {"AnswerTimeNegative", {"DSZ", "port", "2", "sz", "data.bin"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_ANSWER_SECONDS", "-1"}},
     "", {"DSZ: VKAR_ANSWER_SECONDS must be a whole number of seconds from 1 to 86400, not '-1'"}},
    {"AnswerTimeZero", {"DSZ", "port", "2", "rz"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_ANSWER_SECONDS", "0"}},
     "", {"DSZ: VKAR_ANSWER_SECONDS must be a whole number of seconds from 1 to 86400, not '0'"}},
    {"AnswerTimeTooLong", {"wxterm"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_COMPORT", "2"}, {"VKAR_ANSWER_SECONDS", "86401"}},
     "", {"wxterm: VKAR_ANSWER_SECONDS must be a whole number of seconds from 1 to 86400, not '86401'"}},
    {"AnswerTimeEmpty", {"DSZ", "port", "2", "rz"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_ANSWER_SECONDS", ""}},
     "", {"DSZ: VKAR_ANSWER_SECONDS must be a whole number of seconds from 1 to 86400, not ''"}},
    // Without PATH the adapter still finds its own files, and then says lrzsz is not there.
    {"EmptyPath", {"DSZ", "port", "2", "rz"}, {{"VKAR_PORT2", "LINE"}, {"PATH", ""}}, "",
     {"DSZ: lrzsz is not installed (no rz or lrz on PATH)"}},
    {"XmodemEmptyPath", {"wxterm"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_COMPORT", "2"}, {"PATH", ""}}, "",
     {"wxterm: lrzsz is not installed (no sx or lsx on PATH)"}},
    {"WildcardMatchesNothing", {"DSZ", "port", "2", "sz", "data.bin", "*.zip"}, {{"VKAR_PORT2", "LINE"}}, "",
     {"DSZ: *.zip: no such file to send"}},
    {"XmodemWildcardMatchesNothing", {"wxterm"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_COMPORT", "2"}}, "s\r*.zip\r",
     {"wxterm: *.zip: no such file to send"}},
    {"RemoteSilentZmodemReceive", {"DSZ", "port", "2", "rz"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_ANSWER_SECONDS", "3"}},
     "", {"DSZ: receiving failed: the remote side did not answer within 3 s"}},
    {"RemoteSilentZmodemSend", {"DSZ", "port", "2", "sz", "data.bin"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_ANSWER_SECONDS", "3"}},
     "", {"DSZ: sending failed: the remote side did not answer within 3 s; 0 of 1000 bytes sent"}},
    {"RemoteSilentXmodemReceive", {"wxterm"},
     {{"VKAR_PORT2", "LINE"}, {"VKAR_COMPORT", "2"}, {"VKAR_ANSWER_SECONDS", "3"}}, "r\rdata.copy\r",
     {"wxterm: receiving failed: the remote side did not answer within 3 s"}},
    {"RemoteSilentXmodemSend", {"wxterm"},
     {{"VKAR_PORT2", "LINE"}, {"VKAR_COMPORT", "2"}, {"VKAR_ANSWER_SECONDS", "5"}}, "s\rdata.bin\r",
     {"wxterm: sending data.bin failed: the remote side did not answer"}},
    {"XmodemFileMissing", {"wxterm"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_COMPORT", "2"}}, "s\rmissing.bin\r",
     {"wxterm: missing.bin: no such file to send"}},
    {"XmodemWithoutPort", {"wxterm"}, {}, "", {"wxterm: VKAR_COMPORT is not set"}},
    // A directory's name is refused before rx starts.
    {"XmodemReceiveAsDot", {"wxterm"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_COMPORT", "2"}}, "r\r.\r",
     {"wxterm: .: that name is a directory's; give a plain file name"}},
    {"XmodemReceiveAsDotDot", {"wxterm"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_COMPORT", "2"}}, "r\r..\r",
     {"wxterm: ..: that name is a directory's; give a plain file name"}},
    // The user's own bytes in the driver's words are shown as every outside byte is: they never act.
    {"WordsShownSafely", {"DSZ", "x\x1b[2Jy"}, {}, "", {"DSZ: expected 'port N sz FILE...' or 'port N rz', got: x\\033[2Jy"}},
    {"ModeShownSafely", {"DSZ", "port", "2", "\x1b[2J"}, {}, "", {"DSZ: expected sz or rz after the port, got '\\033[2J'"}},
    {"PortShownSafely", {"DSZ", "port", "\x1b]0;x\a", "rz"}, {}, "", {"DSZ: port \\033]0;x\\007 is no serial port number"}},
    {"XmodemPortShownSafely", {"wxterm"}, {{"VKAR_COMPORT", "\x1b[2J"}}, "", {"wxterm: port \\033[2J is no serial port number"}},
    {"AnswerTimeShownSafely", {"DSZ", "port", "2", "rz"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_ANSWER_SECONDS", "\x1b[2J"}}, "",
     {"DSZ: VKAR_ANSWER_SECONDS must be a whole number of seconds from 1 to 86400, not '\\033[2J'"}},
    // lrzsz that is there but cannot be started (its interpreter is missing): said so, not blamed
    // on the far end.
    {"LrzszCannotStart", {"DSZ", "port", "2", "sz", "data.bin"}, {{"VKAR_PORT2", "LINE"}, {"PATH", "BROKEN"}}, "",
     {"DSZ: sending failed: sz could not be started: ", "/sz: No such file or directory; 0 of 1000 bytes sent"}},
    {"LrzszCannotStartReceiving", {"DSZ", "port", "2", "rz"}, {{"VKAR_PORT2", "LINE"}, {"PATH", "BROKEN"}}, "",
     {"DSZ: receiving failed: rz could not be started: ", "/rz: No such file or directory; 0 files received whole"}},
    {"XmodemLrzszCannotStart", {"wxterm"}, {{"VKAR_PORT2", "LINE"}, {"VKAR_COMPORT", "2"}, {"PATH", "BROKEN"}},
     "s\rdata.bin\r", {"wxterm: sending data.bin failed: sx could not be started: ", "/sx: No such file or directory"}},
    {"MegalinkSend", {"MLINK", "PORT", "2", "SPEED", "2400", "SM", "a.zip"}, {}, "",
     {"MLINK: there is no Megalink on Linux", "Z in the same Upload menu"}},
    {"MegalinkReceive", {"MLINK", "PORT", "2", "SPEED", "2400", "RM"}, {}, "",
     {"MLINK: there is no Megalink on Linux", "Z in the same Download menu"}},
};

class AdapterFailures : public testing::TestWithParam<FailureCase> {};

// A directory of the tools the adapters use, without lrzsz.
std::string ToolsWithoutLrzsz(const e2e::VkarRun& run) {
  // To be called at most once for a run: the directory name is fixed, and creating a link that
  // already exists throws.
  const std::string dir = run.PathOf("tools");
  std::filesystem::create_directory(dir);
  // PATH is set to this directory alone, so an lrzsz installed on the machine is not found, while
  // the adapter still gets the tools it needs to reach its own message. A tool that is in neither
  // place is left out without an error.
  for (const char* tool : {"dirname", "mktemp", "rm", "stty", "cat", "ls", "timeout", "sed", "date"}) {
    // The first place that has the tool wins. Without the break, a system with the tool under both
    // paths would try to make the same link twice.
    for (const char* where : {"/usr/bin/", "/bin/"}) {
      const std::string path = std::string(where) + tool;
      if (std::filesystem::exists(path)) {
        std::filesystem::create_symlink(path, dir + "/" + tool);
        break;
      }
    }
  }
  return dir;
}

// A directory of lrzsz's programs that cannot be started: scripts whose interpreter is missing.
std::string UnstartableLrzsz(const e2e::VkarRun& run) {
  const std::string dir = run.PathOf("broken");
  std::filesystem::create_directory(dir);
  for (const char* program : {"sz", "rz", "sx", "rx"}) {
    const std::string path = dir + "/" + program;
    std::ofstream(path) << "#!/no/such/interpreter\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  return dir;
}

TEST_P(AdapterFailures, SayWhatFailedAndEndNonZero) {
  const FailureCase& c = GetParam();
  e2e::VkarRun run;
  run.WriteFile("data.bin", BinaryBytes(1000, 4));
  std::filesystem::create_directory(run.PathOf("line"));
  e2e::LoopbackLine line(run.PathOf("line"));  // its far end stays silent
  ASSERT_TRUE(line.Ready());

  e2e::SessionOptions options;
  options.argv = {kDrivers + "/" + c.args[0]};
  options.argv.insert(options.argv.end(), c.args.begin() + 1, c.args.end());
  options.workingDirectory = run.Dir();
  options.unsetEnv = {"VKAR_PORT2", "VKAR_PORT9", "VKAR_COMPORT", "VKAR_ANSWER_SECONDS"};
  for (auto [name, value] : c.env) {
    if (value == "LINE") value = line.Local();
    if (value == "TOOLS") value = ToolsWithoutLrzsz(run);
    if (value == "BROKEN") value = UnstartableLrzsz(run);
    options.setEnv.emplace_back(name, value);
  }
  e2e::PtySession adapter(std::move(options));
  if (*c.keys != '\0') adapter.SendKeys(c.keys);
  const e2e::ExitStatus status = adapter.WaitExit(kTransfer);
  ASSERT_TRUE(status.finished) << "a silent remote side is given up on in bounded time";
  EXPECT_TRUE(status.exited);
  EXPECT_NE(status.code, 0);
  const std::string output = adapter.RawOutput();
  for (const std::string& message : c.messages) EXPECT_NE(output.find(message), std::string::npos) << message << " in:\n" << output;
}

// Names the tests after their cases, such as SayWhatFailedAndEndNonZero/NoFileNamed, where
// googletest would otherwise append an index.
INSTANTIATE_TEST_SUITE_P(Adapters, AdapterFailures, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

// The drivers are one program that acts on the name it was started by: a copy of it under the
// name DSZ, alone in a directory, runs a whole transfer (here one the silent far end lets run out);
// under a name of no driver it says which names it answers to.
TEST(Adapters, AreOneProgramThatActsOnItsName) {
  e2e::VkarRun run;
  std::filesystem::create_directory(run.PathOf("line"));
  e2e::LoopbackLine line(run.PathOf("line"));
  ASSERT_TRUE(line.Ready());
  std::filesystem::create_directory(run.PathOf("adapters"));
  std::filesystem::copy_file(kDrivers + "/DSZ", run.PathOf("adapters/DSZ"));
  std::filesystem::copy_file(kDrivers + "/DSZ", run.PathOf("adapters/other"));
  e2e::SessionOptions options;
  options.argv = {run.PathOf("adapters/DSZ"), "port", "2", "rz"};
  options.workingDirectory = run.Dir();
  options.setEnv = {{"VKAR_PORT2", line.Local()}, {"VKAR_LOCK_DIR", run.Dir()}, {"VKAR_ANSWER_SECONDS", "1"}};
  e2e::PtySession adapter(std::move(options));
  const e2e::ExitStatus status = adapter.WaitExit(kTransfer);
  ASSERT_TRUE(status.finished);
  EXPECT_TRUE(status.exited && status.code == 1);
  EXPECT_NE(adapter.RawOutput().find("DSZ: receiving failed: the remote side did not answer within 1 s"),
            std::string::npos)
      << adapter.RawOutput();

  e2e::SessionOptions other;
  other.argv = {run.PathOf("adapters/other"), "port", "2", "rz"};
  e2e::PtySession named(std::move(other));
  const e2e::ExitStatus otherStatus = named.WaitExit(kTransfer);
  ASSERT_TRUE(otherStatus.finished);
  EXPECT_TRUE(otherStatus.exited && otherStatus.code == 2);
  EXPECT_NE(named.RawOutput().find("other: start this program as DSZ, wxterm or MLINK"), std::string::npos)
      << named.RawOutput();
}

// The adapter puts the line in raw mode only for the transfer: a line found in cooked mode with
// echo is given back so, also when the transfer failed.
TEST(Adapters, GiveTheLineBackAsFound) {
  e2e::VkarRun run;
  std::filesystem::create_directory(run.PathOf("line"));
  e2e::LoopbackLine line(run.PathOf("line"));
  ASSERT_TRUE(line.Ready());
  const int fd = open(line.Local().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios cooked{};
  ASSERT_EQ(tcgetattr(fd, &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &cooked), 0);
  ASSERT_EQ(tcgetattr(fd, &cooked), 0);

  e2e::SessionOptions options;
  options.argv = {kDrivers + "/DSZ", "port", "2", "rz"};
  options.workingDirectory = run.Dir();
  options.setEnv = {{"VKAR_PORT2", line.Local()}, {"VKAR_ANSWER_SECONDS", "2"}};
  e2e::PtySession adapter(std::move(options));
  ASSERT_TRUE(adapter.WaitExit(kTransfer).finished);

  termios after{};
  ASSERT_EQ(tcgetattr(fd, &after), 0);
  close(fd);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
  EXPECT_EQ(after.c_oflag, cooked.c_oflag);
  EXPECT_EQ(after.c_cflag, cooked.c_cflag);
  EXPECT_EQ(after.c_cc[VMIN], cooked.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], cooked.c_cc[VTIME]);
}

TEST(Adapters, ExplainThemselves) {
  for (const drivers::DriverRow& driver : drivers::kDrivers) {
    const char* adapter = driver.name;
    e2e::SessionOptions options;
    options.argv = {kDrivers + "/" + adapter, "--help"};
    e2e::PtySession help(std::move(options));
    const e2e::ExitStatus status = help.WaitExit();
    EXPECT_TRUE(status.exited && status.code == 0) << adapter;
    EXPECT_NE(help.RawOutput().find("Usage: "), std::string::npos) << adapter;
  }
}

// Help that cannot be written (a full disk) ends with status 1 and says why, as vkar's own does;
// so does a driver that cannot make the pipe its stop signals wake it by (no descriptor left).
TEST(Adapters, SayWhenTheyCannotDoWhatWasAsked) {
  e2e::VkarRun run;
  const std::string said = run.PathOf("said");
  struct Case {
    const char* output;  // its standard output
    rlim_t files;        // the descriptors it may have; 0: as the test's
    const char* words;   // what the driver says after its name
  };
  const Case cases[] = {
      {"/dev/full", 0, ": cannot write to standard output: No space left on device"},
      // Standard input, output and error, and one for the loader: none left for the pipe.
      {"/dev/null", 4, ": cannot start: no pipe for the signals that stop it: Too many open files"},
  };
  for (const drivers::DriverRow& driver : drivers::kDrivers) {
    const char* adapter = driver.name;
    for (const Case& c : cases) {
      const std::string program = kDrivers + "/" + adapter;
      const pid_t child = fork();
      if (child == 0) {
        const int out = open(c.output, O_WRONLY);
        const int err = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        close_range(3, ~0U, 0);
        const rlimit limit{c.files, c.files};
        if (c.files != 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        execl(program.c_str(), adapter, "--help", static_cast<char*>(nullptr));
        _exit(126);
      }
      ASSERT_GT(child, 0);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << adapter << " " << c.output << ": " << status;
      EXPECT_NE(e2e::ReadWholeFile(said).find(adapter + std::string(c.words)), std::string::npos)
          << adapter << " " << c.output << ": " << e2e::ReadWholeFile(said);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The run command's demo: V-KAR driven through its menus, the remote system on the far end.

// Processes whose command line or working directory names dir.
std::vector<std::string> ProcessesUsing(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Directories in /proc whose names consist of digits are processes; the other entries are
    // passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = e2e::ReadWholeFile(entry.path() / "cmdline");
    // The kernel separates the arguments with NUL bytes; blanks make them readable in the failure
    // text.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    std::error_code error;
    // With the error code, a link that cannot be read, because the process has ended or belongs to
    // another user, gives an empty path and so no match, instead of an exception.
    const std::string cwd = std::filesystem::read_symlink(entry.path() / "cwd", error).string();
    // The working directory needs only to begin with dir, which takes in its subdirectories and
    // also a removed directory, which Linux shows with " (deleted)" behind the path.
    if (cmdline.find(dir) != std::string::npos || cwd.rfind(dir, 0) == 0) found.push_back(name + ": " + cmdline);
  }
  return found;
}

// An empty list gives an empty string, so comparing with "" both checks that nothing is left and
// prints the leftover processes on failure.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(Demo, TheRemoteSystemAnswersAndEverythingStopsWithR) {
  e2e::VkarRun scratch;  // only for its fresh directory
  const std::string runDir = scratch.PathOf("demo-run");
  e2e::SessionOptions options;
  options.argv = {"/bin/bash", kSourceDir + "/scripts/demo.sh", e2e::BuiltProgram(VKAR_BUILD_DIR, "vkar"), runDir};
  options.setEnv = {{"VKAR_SOUND", "none"}};
  options.unsetEnv = {"COMSPEC", "VKAR_PORT2"};
  e2e::PtySession demo(std::move(options));
  ASSERT_TRUE(e2e::WaitForMainScreen(demo)) << Screen(demo);
  const std::string remote = runDir + "/remote";
  const std::string peerLog = runDir + "/peer.log";
  auto peerSays = [&](std::string_view text, std::size_t times) {
    return e2e::WaitForChange(runDir, [&] { return CountOf(e2e::ReadWholeFile(peerLog), text) >= times; }, kTransfer);
  };

  // U, Z and the two files: the remote system receives them by Zmodem.
  demo.SendKeys("uz\rhello.txt notes.txt\r");
  ASSERT_TRUE(demo.WaitForText(1, 1, kNotice, kTransfer)) << Screen(demo);
  ASSERT_TRUE(peerSays(": done", 1)) << e2e::ReadWholeFile(peerLog);
  EXPECT_EQ(e2e::ReadWholeFile(remote + "/hello.txt"), e2e::ReadWholeFile(kSourceDir + "/demo/work/hello.txt"));
  EXPECT_EQ(e2e::ReadWholeFile(remote + "/notes.txt"), e2e::ReadWholeFile(kSourceDir + "/demo/work/notes.txt"));

  // D, Z: it sends its welcome file.
  demo.SendKeys(" ");
  ASSERT_TRUE(e2e::WaitForMainScreen(demo)) << Screen(demo);
  demo.SendKeys("dz\r");
  ASSERT_TRUE(demo.WaitForText(1, 1, kNotice, kTransfer)) << Screen(demo);
  ASSERT_TRUE(peerSays(": done", 2)) << e2e::ReadWholeFile(peerLog);
  EXPECT_EQ(e2e::ReadWholeFile(runDir + "/demo/welcome.txt"), e2e::ReadWholeFile(kSourceDir + "/demo/remote/welcome.txt"));

  // W, s: an Xmodem sender says nothing until asked; the remote system asks and receives.
  demo.SendKeys(" ");
  ASSERT_TRUE(e2e::WaitForMainScreen(demo)) << Screen(demo);
  demo.SendKeys("w");
  ASSERT_TRUE(OutputHas(demo, "send or receive a file?", kTransfer)) << Screen(demo);
  demo.SendKeys("s\rhello.txt\r");
  ASSERT_TRUE(demo.WaitForText(1, 1, kNotice, kTransfer)) << Screen(demo);
  ASSERT_TRUE(peerSays(": done", 3)) << e2e::ReadWholeFile(peerLog);
  ExpectXmodemCopy(e2e::ReadWholeFile(remote + "/xmodem-1.bin"), e2e::ReadWholeFile(kSourceDir + "/demo/work/hello.txt"));

  // W, r: the remote system sends its welcome file by Xmodem (how soon its first block comes is
  // bench/demo_xmodem_wait.sh's figure).
  demo.SendKeys(" ");
  ASSERT_TRUE(e2e::WaitForMainScreen(demo)) << Screen(demo);
  demo.SendKeys("w");
  ASSERT_TRUE(OutputHas(demo, "send or receive a file?", kTransfer)) << Screen(demo);
  demo.SendKeys("r\rgot.txt\r");
  ASSERT_TRUE(demo.WaitForText(1, 1, kNotice, kTransfer)) << Screen(demo);
  ASSERT_TRUE(peerSays(": done", 4)) << e2e::ReadWholeFile(peerLog);
  ExpectXmodemCopy(e2e::ReadWholeFile(runDir + "/demo/got.txt"), e2e::ReadWholeFile(kSourceDir + "/demo/remote/welcome.txt"));
  EXPECT_NE(demo.RawOutput().find("wxterm: received got.txt, "), std::string::npos) << demo.RawOutput();

  demo.SendKeys(" ");
  ASSERT_TRUE(e2e::WaitForMainScreen(demo)) << Screen(demo);
  demo.SendKeys("r");
  const e2e::ExitStatus status = demo.WaitExit(kTransfer);
  ASSERT_TRUE(status.finished);
  EXPECT_TRUE(status.exited && status.code == 0);
  EXPECT_EQ(Joined(ProcessesUsing(runDir)), "") << "the remote system and the line stop with V-KAR";
}

}  // namespace
