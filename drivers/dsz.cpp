// DSZ: Zmodem over a serial port with lrzsz's sz and rz.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/answer_time.h"
#include "drivers/arrivals/directory_fd.h"
#include "drivers/arrivals/part_resume.h"
#include "drivers/arrivals/received_files.h"
#include "drivers/driver_end.h"
#include "drivers/drivers.h"
#include "drivers/line_transfer.h"
#include "drivers/lrzsz_program.h"
#include "drivers/outcome_words.h"
#include "drivers/send_files.h"
#include "drivers/serial_port.h"
#include "drivers/shown/shown_text.h"
#include "drivers/transfer_log.h"
#include "drivers/zmodem/zmodem_fin.h"

namespace drivers {

std::string DszUsage() {
  return
    "Usage: DSZ port N sz FILE...    send the files by Zmodem on port N\n"
    "       DSZ port N rz            receive files by Zmodem on port N into the current directory\n"
    "\n"
    "Port N is the device in the environment variable VKAR_PORT<N> when it is set (for instance\n"
    "VKAR_PORT2=/dev/ttyUSB0), else /dev/ttyS<N-1> (port 1 is /dev/ttyS0). Set the line's speed\n"
    "beforehand with stty (stty -F /dev/ttyS1 57600); the driver keeps it. A name holding *, ? or [\n"
    "is expanded against the current directory; every other character of a name stands for itself.\n"
    "Received files never replace a file of the same name: the new one is named NAME.1, NAME.2, ...;\n"
    "they get mode 0666 less the umask; vkar.cnf, send.bat and rec.bat (any case) are never given.\n"
    "A file that arrives short is kept as NAME.part, with its record .vkar-parts/NAME.part.info\n"
    "(the name, size and time the sender gave, the part's length, CRC and inode), a folder no\n"
    "received file can land in. The next receive goes on from the part when the sender offers the\n"
    "same file (name, size and time), the part, shorter than it, is still the file recorded, and\n"
    "the sender says its file begins with the same bytes (their CRC); anything else is received\n"
    "from its start, the old part left as it is. To start over, remove NAME.part.\n"
    "Xmodem cannot go on (its blocks carry no offsets): wxterm receives the file again.\n"
    "VKAR_SEND_RESUME=1 has a send ask the receiver to go on from its own partial file (crash\n"
    "recovery); a plain rz so asked goes on from any file of that name it has.\n"
    "VKAR_ANSWER_SECONDS (" + AnswerSecondsRange() + ") bounds every wait for the remote side: nothing\n"
    "moving on the line for that long ends the transfer. Each file sent, received, declined or\n"
    "failed is a line of the transfer log, VKAR_LOG when set (empty: no log), else\n"
    "$XDG_STATE_HOME/vkar/transfers.log (~/.local/state/vkar/transfers.log). Needs lrzsz (sz, rz).\n";
}

namespace {

const char* const kMe = NameOf(Dsz);

[[noreturn]] void WrongWords(const std::string& text) {
  Write(DszUsage());
  Fail(kMe, text);
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

bool IsPortWord(const std::string& word) {
  if (word.size() < 4) return false;
  const std::string port = "port";
  for (std::size_t i = 0; i < 4; ++i)
    if ((word[i] | 0x20) != port[i]) return false;
  return true;
}

// Whether sending asks for crash recovery (VKAR_SEND_RESUME=1): the receiver goes on from a file
// of the same name it has. Only when asked for: plain rz, asked, takes any file of that name it has
// for the start of this one, and writes the rest into it (a shorter one becomes a file of two, a
// longer one keeps its old tail), where unasked it declines the file.
bool SendResume() {
  const char* value = std::getenv("VKAR_SEND_RESUME");
  if (value == nullptr || std::string_view(value) == "0") return false;
  if (std::string_view(value) == "1") return true;
  Fail(kMe, "VKAR_SEND_RESUME must be 1 (ask the receiver to go on from its partial files) or 0, not '" +
                line::ShownText(value) + "'");
}

// The files named, each wildcard expanded against the current directory; each one sendable, or
// the driver ends saying which is not.
std::vector<std::string> FilesToSend(const std::vector<std::string>& named) {
  if (named.empty()) Fail(kMe, "no file to send: type the names of the files to send");
  std::vector<std::string> files;
  for (const std::string& name : named) {
    if (!HasWildcard(name)) {
      files.push_back(name);
      continue;
    }
    const std::vector<std::string> matched = Matches(name);
    if (matched.empty()) Fail(kMe, line::ShownText(name) + ": no such file to send");
    files.insert(files.end(), matched.begin(), matched.end());
  }
  for (const std::string& file : files) CheckSendable(kMe, file);
  return files;
}

// A send that ended well, some files perhaps declined by the far end: the closing line, and the
// status (1 when a file was not sent).
int SentWell(const std::vector<std::string>& files, const line::LrzszOutcome& run) {
  const line::ReportSummary& report = run.report;
  const long long sent = static_cast<long long>(files.size() - report.declined.size());
  const std::string closing = "sent " + CountOf(sent) + ", " + std::to_string(report.total) + " bytes, in " +
                              std::to_string(run.seconds) + " s";
  if (report.declined.empty()) {
    Say(kMe, closing);
    return 0;
  }
  // A file the remote side skipped (it has one of that name) or refused was not sent.
  std::string names;
  long long bytes = 0;
  for (const line::FileSeen& file : report.declined) {
    names += (names.empty() ? "" : ", ") + line::ShownText(file.name);
    bytes += file.total;
  }
  const std::string declined =
      report.declined.size() == 1
          ? names + " (" + std::to_string(bytes) + " bytes)"
          : CountOf(static_cast<long long>(report.declined.size())) + ", " + std::to_string(bytes) + " bytes (" +
                names + ")";
  Say(kMe, "not sent: the remote side declined " + declined + "; " + closing);
  return 1;
}

int Send(const std::string& port, std::vector<std::string> named, int limit, bool resume) {
  const Program sz = LrzszProgram(kMe, "sz");
  const std::vector<std::string> files = FilesToSend(named);
  const std::string device = PortDevice(kMe, port);
  CheckPortDevice(kMe, port, device);
  EndIfStopped();

  TakenPort taken(kMe, port, device);
  Transfer transfer;
  transfer.lrzsz.program = {sz.name, "--binary", "-vv"};
  if (resume) transfer.lrzsz.program.push_back("--resume");
  transfer.lrzsz.program.push_back("--");
  transfer.lrzsz.program.insert(transfer.lrzsz.program.end(), files.begin(), files.end());
  transfer.lrzsz.programPath = sz.path;
  transfer.lrzsz.name0 = files.front();
  transfer.announce = "sending " + CountOf(static_cast<long long>(files.size())) + " by Zmodem on " + line::ShownText(device);
  // sz's closing "OO" can be lost: it empties the line's output queue as it ends. Said again,
  // the receiver stops at once instead of waiting for it some thirty seconds; one that has
  // already stopped takes it for noise.
  transfer.closing = line::kOverAndOut;
  transfer.lrzsz.limitSeconds = limit;
  const TransferResult result = RunTransfer(kMe, taken, transfer);
  const line::LrzszOutcome& run = result.run;
  const line::ReportSummary& report = run.report;
  const bool sentWell = run.status == 0 && report.shortFile.name.empty() && run.stopped.empty();
  LogTransfer(kMe, {"Zmodem", device, SentFiles(files, report, run.seconds, sentWell ? "" : ShortWhy({run, sz.name, device, limit}))});

  if (sentWell) return SentWell(files, run);
  struct stat info {};
  if (!report.shortFile.name.empty() && run.stopped.empty() && run.verdict == line::Verdict::kEnded &&
      stat(device.c_str(), &info) == 0) {
    Say(kMe, "sending failed: " + line::ShownText(report.shortFile.name) + ": only " + std::to_string(report.shortFile.bytes) +
                 " of " + std::to_string(report.shortFile.total) + " bytes were sent (it could not be read to its end)");
    return 1;
  }
  std::string text = "sending failed: " + Why({run, sz.name, device, limit}) + "; " + std::to_string(report.bytes) +
                     " of " + std::to_string(SizeOf(files)) + " bytes sent";
  if (report.lastFile.total > 0)
    text += " (" + line::ShownText(report.lastFile.name) + ": " + std::to_string(report.lastFile.bytes) + " of " +
            std::to_string(report.lastFile.total) + ")";
  Say(kMe, text);
  return FailedStatus();
}

// What went on from a partial file, for the closing line: "; NAME went on from byte N of its
// partial file" for each; empty when none did.
std::string WentOn(const line::Keeping& keeping) {
  std::string text;
  for (const line::KeptFile& file : keeping.files) {
    if (file.from <= 0) continue;
    text += (text.empty() ? "; " : ", ") + line::ShownText(file.name) + " went on from byte " +
            std::to_string(file.from) + " of its partial file";
  }
  return text;
}

// Each file the far end offered under a name that names no file, which rz declines: said once.
void SayDeclinedNames(const std::vector<line::ZfileOffer>& offers) {
  std::vector<std::string> said;
  for (const line::ZfileOffer& offer : offers) {
    if (!line::NamesNoFile(offer.name) || std::find(said.begin(), said.end(), offer.name) != said.end()) continue;
    said.push_back(offer.name);
    Say(kMe, "rz declined the file sent as '" + line::ShownText(offer.name) + "': no file can have that name");
  }
}

int Receive(const std::string& port, int limit) {
  const Program rz = LrzszProgram(kMe, "rz");
  const std::string device = PortDevice(kMe, port);
  CheckPortDevice(kMe, port, device);
  EndIfStopped();

  TakenPort taken(kMe, port, device);
  Transfer transfer;
  transfer.receiving = true;
  transfer.here = CurrentDirectory();
  transfer.lrzsz.program = {rz.name, "--binary", "--rename", "-vv"};
  // rz goes on from a file of the offered name it finds: asked to only when a part with its
  // record is here, and handed the part only once the sender has offered the file it belongs to.
  transfer.keepPartRecords = true;
  transfer.goOnFromParts = line::HasRecordedParts(line::Fd(open(".", line::kBaseOpen)).get());
  if (transfer.goOnFromParts) transfer.lrzsz.program.push_back("--resume");
  transfer.lrzsz.programPath = rz.path;
  transfer.announce = "receiving by Zmodem on " + line::ShownText(device) + " into " + line::ShownText(transfer.here);
  transfer.lrzsz.limitSeconds = limit;
  const TransferResult result = RunTransfer(kMe, taken, transfer);
  const line::LrzszOutcome& run = result.run;
  const line::Keeping& keeping = result.keeping;
  SayDeclinedNames(run.parts.offers);
  const bool receivedWell = run.status == 0 && keeping.parts == 0 && run.stopped.empty();
  LogTransfer(kMe, {"Zmodem", device, ReceivedFiles(keeping, run.report, run.seconds, "", receivedWell ? "" : ShortWhy({run, rz.name, device, limit}))});

  if (receivedWell) {
    if (keeping.whole > 0) {
      Say(kMe, "received " + CountOf(keeping.whole) + ", " + std::to_string(keeping.wholeBytes) + " bytes, in " +
                   std::to_string(run.seconds) + " s" + WentOn(keeping));
      return 0;
    }
    Say(kMe, "nothing received: the remote side ended the session without a file, after " +
                 std::to_string(run.seconds) + " s");
    return 1;
  }
  Say(kMe, "receiving failed: " + Why({run, rz.name, device, limit}) + "; " + CountOf(keeping.whole) +
               " received whole" + WentOn(keeping));
  return FailedStatus();
}

}  // namespace

int Dsz(const std::vector<std::string>& words) {
  // The words as V-KAR writes them: "port 2 sz a b", or "port-1 rz" for a negative port.
  std::string port;
  std::size_t next = 0;
  const std::string first = words.empty() ? std::string() : words[0];
  if (first == "port" || first == "PORT" || first == "Port") {
    if (words.size() < 2) WrongWords("no port number after 'port'");
    port = words[1];
    next = 2;
  } else if (IsPortWord(first)) {
    port = first.substr(4);
    next = 1;
  } else {
    WrongWords("expected 'port N sz FILE...' or 'port N rz', got: " + line::ShownText(Joined(words)));
  }
  const std::string mode = next < words.size() ? words[next++] : std::string();
  if (mode != "sz" && mode != "SZ" && mode != "rz" && mode != "RZ")
    WrongWords("expected sz or rz after the port, got '" + line::ShownText(mode) + "'");
  const int limit = AnswerSeconds(kMe);
  EndIfStopped();
  if (mode == "sz" || mode == "SZ") {
    const bool resume = SendResume();
    return Send(port, {words.begin() + static_cast<long>(next), words.end()}, limit, resume);
  }
  return Receive(port, limit);
}

}  // namespace drivers
