// wxterm: Xmodem over the serial port with lrzsz's sx and rx. V-KAR starts it with no arguments
// and the port in VKAR_COMPORT; it asks in the terminal which way and which file.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/answer_time.h"
#include "drivers/driver_end.h"
#include "drivers/drivers.h"
#include "drivers/line_transfer.h"
#include "drivers/lrzsz_program.h"
#include "drivers/outcome_words.h"
#include "drivers/send_files.h"
#include "drivers/serial_port.h"
#include "drivers/shown/shown_text.h"
#include "drivers/shown/terminal_width.h"
#include "drivers/transfer_log.h"

namespace drivers {

std::string WxtermUsage() {
  return
    "Usage: wxterm        (V-KAR runs it; the port comes in VKAR_COMPORT)\n"
    "\n"
    "Sends or receives one file by Xmodem on port VKAR_COMPORT: it asks whether to send or receive\n"
    "and which file; an empty answer goes back without a transfer. The port's device is VKAR_PORT<N>\n"
    "when set (for instance VKAR_PORT2=/dev/ttyUSB0), else /dev/ttyS<N-1>. A name to send may hold\n"
    "*, ? or [ when it matches one file. A received file never replaces one of the same name: it is\n"
    "named NAME.1, NAME.2, ...; it gets mode 0666 less the umask, and one whose transfer did not end\n"
    "is kept as NAME.part. Xmodem sends whole 128-byte blocks, so a received file ends in padding up\n"
    "to the next multiple of 128 bytes. VKAR_ANSWER_SECONDS (" + AnswerSecondsRange() + ") bounds every\n"
    "wait for the remote side. The file sent or received is a line of the transfer log, VKAR_LOG\n"
    "when set (empty: no log), else $XDG_STATE_HOME/vkar/transfers.log\n"
    "(~/.local/state/vkar/transfers.log). Needs lrzsz (sx, rx).\n";
}

namespace {

const char* const kMe = NameOf(Wxterm);

// Clears the terminal and puts the cursor at its top left, so the questions stand on a screen of
// their own and not over what V-KAR drew.
constexpr char kClearScreen[] = "\x1b[H\x1b[2J";

// What the user goes back to V-KAR with: an empty answer.
struct GoBack {};

// Asks question and reads the answer, one line of standard input without its line feed, a byte at
// a time so that what was typed after it stays for whoever reads next. The end of the input is
// an empty answer. A stop signal ends the driver.
std::string Ask(const std::string& question) {
  Write(question);
  std::string answer;
  for (;;) {
    if (!line::WaitReadableUnlessStopped(0)) EndIfStopped();
    char byte = 0;
    const ssize_t got = read(0, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::string();  // a line the end of input cut short is no answer
    if (byte == '\n') return answer;
    answer += byte;
  }
}

// Asks question; an empty answer goes back.
std::string AskSome(const std::string& question) {
  std::string answer = Ask(question);
  if (answer.empty()) throw GoBack{};
  return answer;
}

bool OneOf(const std::string& answer, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* word) { return answer == word; });
}

int Send(const Program& sx, const std::string& device, TakenPort& taken, int limit) {
  std::string file = AskSome("File to send: ");
  if (HasWildcard(file)) {
    // A wildcard: the one file it matches here.
    const std::vector<std::string> matched = Matches(file);
    if (matched.empty()) Fail(kMe, line::ShownText(file) + ": no such file to send");
    if (matched.size() > 1)
      Fail(kMe, line::ShownText(file) + ": matches " + std::to_string(matched.size()) + " files; Xmodem sends one file at a time");
    file = matched.front();
  }
  CheckSendable(kMe, file);
  const long long bytes = SizeOf({file});
  // sx waits this long (in tenths of a second) for each answer and gives up after about twelve
  // such waits, half a minute at the least.
  const int tenths = std::clamp(limit * 10 / 12, 10, 1000);
  Transfer transfer;
  transfer.lrzsz.program = {sx.name, "--binary", "-vv", "--timeout", std::to_string(tenths), "--", file};
  transfer.lrzsz.programPath = sx.path;
  transfer.lrzsz.name0 = file;
  transfer.lrzsz.total0 = bytes;
  transfer.announce = "sending " + line::ShownText(file) + " (" + std::to_string(bytes) + " bytes) by Xmodem on " + line::ShownText(device);
  transfer.ready = "start the Xmodem receive on the remote side now";
  transfer.lrzsz.limitSeconds = limit;
  const line::LrzszOutcome run = RunTransfer(kMe, taken, transfer).run;
  const bool sentWell = run.status == 0 && run.stopped.empty();
  LogTransfer(kMe, {"Xmodem", device, SentFiles({file}, run.report, run.seconds, sentWell ? "" : ShortWhy({run, sx.name, device, limit}))});
  if (sentWell) {
    Say(kMe, "sent " + line::ShownText(file) + ", " + std::to_string(bytes) + " bytes, in " + std::to_string(run.seconds) + " s");
    return 0;
  }
  Say(kMe, "sending " + line::ShownText(file) + " failed: " + Why({run, sx.name, device, limit}) + "; " +
               std::to_string(run.report.lastFile.bytes) + " of " + std::to_string(bytes) + " bytes sent");
  return FailedStatus();
}

int Receive(const Program& rx, const std::string& device, TakenPort& taken, int limit) {
  const std::string file = AskSome("Name for the file to receive: ");
  if (file.find('/') != std::string::npos)
    Fail(kMe, line::ShownText(file) + ": give a plain file name; the file is received into the current directory");
  if (file[0] == '-') Fail(kMe, line::ShownText(file) + ": a file name may not start with -");
  if (file == "." || file == "..")
    Fail(kMe, line::ShownText(file) + ": that name is a directory's; give a plain file name");
  Transfer transfer;
  transfer.receiving = true;
  transfer.here = CurrentDirectory();
  transfer.lrzsz.program = {rx.name, "--binary", "--with-crc", "-vv", file};
  transfer.lrzsz.programPath = rx.path;
  transfer.lrzsz.name0 = file;
  transfer.announce = "receiving " + line::ShownText(file) + " by Xmodem on " + line::ShownText(device) + " into " + line::ShownText(transfer.here);
  // rx's last ACK can be lost: it empties the line's output queue as it ends. Said again, the
  // sender ends as it should instead of reporting a failure; one that has already ended takes it
  // for noise.
  transfer.closing.assign(1, '\x06');
  transfer.lrzsz.limitSeconds = limit;
  const TransferResult result = RunTransfer(kMe, taken, transfer);
  const line::Keeping& keeping = result.keeping;
  const std::string failed = keeping.whole == 1 ? "" : ShortWhy({result.run, rx.name, device, limit});
  LogTransfer(kMe, {"Xmodem", device, ReceivedFiles(keeping, result.run.report, result.run.seconds, file, failed)});
  if (keeping.whole == 1) {
    // One kept under another name than the one typed has said so as it was put in place.
    const line::KeptFile& kept = keeping.files.back();
    Say(kMe, "received " + line::ShownText(kept.name) + ", " + std::to_string(keeping.wholeBytes) +
                 " bytes (padded to whole 128-byte blocks), in " + std::to_string(result.run.seconds) + " s");
    return 0;
  }
  const std::string why = Why({result.run, rx.name, device, limit});
  if (keeping.parts == 0)
    Say(kMe, "receiving failed: " + why);
  else
    Say(kMe, "receiving " + line::ShownText(file) + " failed: " + why + "; " + std::to_string(keeping.partBytes) + " bytes arrived");
  return FailedStatus();
}

}  // namespace

int Wxterm(const std::vector<std::string>& words) {
  if (!words.empty() && !words[0].empty()) {
    Write(WxtermUsage());
    Fail(kMe, "takes no arguments");
  }
  // What wxterm says, its failures included, stands on a screen of its own, not over V-KAR's.
  if (isatty(2)) Write(kClearScreen);
  const char* comport = std::getenv("VKAR_COMPORT");
  if (comport == nullptr || *comport == '\0')
    Fail(kMe, "VKAR_COMPORT is not set: V-KAR passes the port to wxterm in it (VKAR_COMPORT=2 for port 2)");
  const std::string port = comport;
  const int limit = AnswerSeconds(kMe);
  const Program sx = LrzszProgram(kMe, "sx");
  const Program rx = LrzszProgram(kMe, "rx");
  const std::string device = PortDevice(kMe, port);
  CheckPortDevice(kMe, port, device);
  EndIfStopped();
  // The port is the driver's from before the questions: nobody takes it while the user answers.
  TakenPort taken(kMe, port, device);

  try {
    for (;;) {
      // The port on a line of its own, the question broken between words to the window.
      const std::string answer =
          AskSome("Xmodem on port " + port + " (" + line::ShownText(device) + "):\n" +
                  line::BrokenBetweenWords("send or receive a file? [s/r, Enter goes back] ", line::LineColumns(2)));
      if (OneOf(answer, {"s", "S", "send", "Send", "SEND"})) return Send(sx, device, taken, limit);
      if (OneOf(answer, {"r", "R", "receive", "Receive", "RECEIVE"})) return Receive(rx, device, taken, limit);
      Write("Please type s to send or r to receive.\n");
    }
  } catch (const GoBack&) {
    Say(kMe, "nothing chosen, no transfer; back to V-KAR");
    return 0;
  }
}

}  // namespace drivers
