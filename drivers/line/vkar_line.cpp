// vkar-line: the serial line of V-KAR's Zmodem and Xmodem adapters (DSZ, wxterm), in one
// program so that a transfer starts few: the port's locks, the line in raw mode and given back as
// it was found, lrzsz run on it with its progress shown and its stalls bounded, the received
// files put in place. The adapters say what is to be done and word the outcome.
//
//   vkar-line check   [OPTION...] DEVICE
//   vkar-line send    [OPTION...] DEVICE PROGRAM [ARGUMENT...]
//   vkar-line receive [OPTION...] DEVICE PROGRAM [ARGUMENT...]
//
// check takes the port's lock file for the adapter (it stays, naming the adapter, until the
// transfer or the adapter removes it) and makes sure the port is a terminal line nobody else
// holds. send and receive run the transfer; receive puts the files in the current directory.
// The outcome goes to standard output (or --results FILE) as "KEY VALUE" lines; messages and the
// progress to standard error. Exit status: 0 the transfer ran (its outcome says how it went), 1 it
// was refused or could not start (said why), 2 wrong usage, 4 the device is no terminal line.

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/line/line_settings.h"
#include "drivers/line/port_lock.h"
#include "drivers/line/received_files.h"
#include "drivers/line/transfer_run.h"
#include "platform/common/write_all.h"

namespace {

constexpr int kRan = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kNoTerminalLine = 4;

struct Options {
  std::string mode;                  // check, send or receive
  std::string me = "vkar";           // the adapter's name, for messages
  pid_t owner = 0;                   // the adapter's PID, for the lock file
  int limitSeconds = 60;
  std::string name0;                 // --file NAME:SIZE
  long long total0 = 0;
  std::string announce;              // said once the port is taken
  std::string ready;                 // said just before lrzsz starts
  std::string closing;               // written to the line after lrzsz has ended well
  std::string results;               // where the outcome goes; empty: standard output
  std::string here;                  // the current directory as the adapter names it
  std::string device;
  std::vector<std::string> program;
};

void Say(const std::string& line) {
  const std::string text = line + "\n";
  platform::WriteAll(2, text.data(), text.size());
}

void SayAs(const Options& options, const std::string& text) { Say(options.me + ": " + text); }

// Text with \\ and \NNN (octal) read as the bytes they stand for, as printf's %b reads them.
std::string Unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\' || at + 1 == text.size()) {
      bytes += text[at];
      continue;
    }
    ++at;
    if (text[at] >= '0' && text[at] <= '7') {
      int value = 0;
      for (int digits = 0; digits < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7'; ++digits, ++at)
        value = value * 8 + (text[at] - '0');
      --at;
      bytes += static_cast<char>(value);
    } else {
      bytes += text[at];
    }
  }
  return bytes;
}

bool WholeNumber(const char* text, long long lowest, long long highest, long long& value) {
  if (*text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= lowest && value <= highest;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  if (argc < 2) return std::nullopt;
  options.mode = argv[1];
  if (options.mode != "check" && options.mode != "send" && options.mode != "receive") return std::nullopt;
  options.owner = getppid();
  int at = 2;
  for (; at < argc; ++at) {
    const std::string option = argv[at];
    if (option == "--") {
      ++at;
      break;
    }
    if (option.rfind("--", 0) != 0) break;
    if (at + 1 >= argc) return std::nullopt;
    const char* value = argv[++at];
    long long number = 0;
    if (option == "--name") {
      options.me = value;
    } else if (option == "--owner" && WholeNumber(value, 1, 1 << 30, number)) {
      options.owner = static_cast<pid_t>(number);
    } else if (option == "--limit" && WholeNumber(value, 1, 86400, number)) {
      options.limitSeconds = static_cast<int>(number);
    } else if (option == "--file") {
      const std::string file = value;
      const std::size_t colon = file.rfind(':');
      if (colon == std::string::npos) return std::nullopt;
      options.name0 = file.substr(0, colon);
      const std::string size = file.substr(colon + 1);
      if (!size.empty() && !WholeNumber(size.c_str(), 0, 1LL << 62, options.total0)) return std::nullopt;
    } else if (option == "--announce") {
      options.announce = value;
    } else if (option == "--ready") {
      options.ready = value;
    } else if (option == "--closing") {
      options.closing = Unescaped(value);
    } else if (option == "--results") {
      options.results = value;
    } else if (option == "--here") {
      options.here = value;
    } else {
      return std::nullopt;
    }
  }
  if (at >= argc) return std::nullopt;
  options.device = argv[at++];
  for (; at < argc; ++at) options.program.push_back(argv[at]);
  if ((options.mode == "check") != options.program.empty()) return std::nullopt;
  return options;
}

// The outcome, a "KEY VALUE" line at a time, each written as soon as it is known (the adapter
// reads what there is even after this program was killed).
class Results {
 public:
  explicit Results(int fd) : fd_(fd) {}
  void Put(const char* key, const std::string& value) {
    std::string line = std::string(key) + " " + value;
    // One line each: a name holding a line break would break the reading.
    for (char& c : line)
      if (c == '\n' || c == '\r') c = '?';
    line += '\n';
    platform::WriteAll(fd_, line.data(), line.size());
  }
  void Put(const char* key, long long value) { Put(key, std::to_string(value)); }

 private:
  int fd_;
};

// The directory the files come into: the one given (the adapter's shell's name for the current
// directory) when it is the current directory, else the current directory's own name.
std::string CurrentDirectory(const std::string& given) {
  struct stat named {}, here {};
  if (given.starts_with('/') && stat(given.c_str(), &named) == 0 && stat(".", &here) == 0 &&
      named.st_dev == here.st_dev && named.st_ino == here.st_ino)
    return given;
  std::vector<char> path(4096);
  if (getcwd(path.data(), path.size()) != nullptr) return path.data();
  return ".";
}

const char* VerdictName(line::Verdict verdict) {
  switch (verdict) {
    case line::Verdict::kUnanswered: return "unanswered";
    case line::Verdict::kStalled: return "stalled";
    case line::Verdict::kEnded: break;
  }
  return "ended";
}

// The line as the transfer found it, given back on every way out of it.
class LineGiveBack {
 public:
  LineGiveBack(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  ~LineGiveBack() { GiveBack(); }
  LineGiveBack(const LineGiveBack&) = delete;
  LineGiveBack& operator=(const LineGiveBack&) = delete;
  void GiveBack() {
    if (fd_ < 0) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    close(fd_);  // the flock goes with it
    fd_ = -1;
  }

 private:
  int fd_;
  termios saved_;
};

int Run(const Options& options) {
  line::CatchStopSignals();
  int resultsFd = 1;
  if (!options.results.empty()) {
    resultsFd = open(options.results.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (resultsFd < 0) {
      SayAs(options, "cannot write the outcome to " + options.results + ": " + std::strerror(errno));
      return kRefused;
    }
    unlink(options.results.c_str());  // the adapter reads it through the descriptor it holds
  }
  Results results(resultsFd);

  line::PortLock lock(options.me, options.owner, line::DefaultLockDirectory(),
                      [&](const std::string& message) { Say(message); });
  if (!lock.TakeLockFile(options.device)) return kRefused;
  if (!lock.LockFile().empty()) results.Put("lock_file", lock.LockFile());

  // Opened without waiting for a carrier; the settings below make that the line's own.
  const int fd = open(options.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SayAs(options, options.device + " cannot be opened: " + std::strerror(errno));
    return kRefused;
  }
  const std::optional<termios> saved = line::SettingsOf(fd);
  if (!saved) {
    close(fd);
    return kNoTerminalLine;
  }
  // A port another program holds is refused before anything of it changes.
  if (!lock.TakeFlock(fd)) {
    close(fd);
    return kRefused;
  }
  if (options.mode == "check") {
    close(fd);
    lock.Keep();
    return kRan;
  }

  LineGiveBack giveBack(fd, *saved);
  const termios raw = line::RawSettings(*saved);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    SayAs(options, options.device + " does not take raw mode");
    return kRefused;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  const bool receiving = options.mode == "receive";
  const std::string here = CurrentDirectory(options.here);
  std::string dir;
  if (receiving) {
    dir = line::MakeReceivingDirectory(here, options.owner);
    if (dir.empty()) {
      SayAs(options, "cannot receive into " + here + ": the directory cannot be written");
      return kRefused;
    }
  }
  if (!options.announce.empty()) SayAs(options, options.announce);
  // What waits on the line from before would be taken for the remote side's answer: the end of
  // an earlier Zmodem session ends a new receiver at once, an Xmodem receiver's old requests
  // start a sender too early.
  tcflush(fd, TCIFLUSH);
  if (!options.ready.empty()) SayAs(options, options.ready);

  line::RunSettings run;
  run.program = options.program;
  run.lineFd = fd;
  run.receivingDir = dir;
  run.name0 = options.name0;
  run.total0 = options.total0;
  run.limitSeconds = options.limitSeconds;
  line::RunOutcome outcome;
  if (const char* stop = line::StopAskedFor()) {
    outcome.started = false;
    outcome.status = 1;
    outcome.stopped = stop;
  } else {
    outcome = line::RunTransfer(run);
  }
  if (outcome.status == 0 && !options.closing.empty())
    platform::WriteAll(fd, options.closing.data(), options.closing.size());
  giveBack.GiveBack();
  lock.Release();

  results.Put("status", outcome.status);
  results.Put("verdict", VerdictName(outcome.verdict));
  results.Put("seconds", outcome.seconds);
  results.Put("stopped", outcome.stopped);
  const line::ReportSummary& report = outcome.report;
  results.Put("bytes", report.bytes);
  results.Put("total", report.total);
  results.Put("short", report.shortFile.name);
  results.Put("short_bytes", report.shortFile.bytes);
  results.Put("short_total", report.shortFile.total);
  results.Put("file", report.lastFile.name);
  results.Put("file_bytes", report.lastFile.bytes);
  results.Put("file_total", report.lastFile.total);
  results.Put("said", report.said);
  // The files the far end declined, a line each, and their bytes.
  long long declinedBytes = 0;
  for (const line::FileSeen& file : report.declined) {
    results.Put("declined", file.name);
    declinedBytes += file.total;
  }
  results.Put("declined_bytes", declinedBytes);
  if (!receiving) return kRan;

  std::vector<line::AnnouncedSize> announced;
  for (const line::FileSeen& file : report.announced) announced.push_back({file.name, file.total});
  const bool endedWell = outcome.status == 0 && outcome.verdict == line::Verdict::kEnded && outcome.stopped.empty();
  const line::Keeping keeping = line::KeepReceived(dir, here, announced, endedWell, options.me, Say);
  results.Put("whole", keeping.whole);
  results.Put("whole_bytes", keeping.wholeBytes);
  results.Put("parts", keeping.parts);
  results.Put("part_bytes", keeping.partBytes);
  results.Put("kept", keeping.files.empty() ? std::string() : keeping.files.back().name);
  if (!keeping.failed.empty()) {
    // What could not be put in place stays where it came in.
    SayAs(options, "cannot put " + keeping.failed + " in place; what arrived is kept in " + dir);
    return kRefused;
  }
  line::RemoveReceivingDirectory(dir);
  return kRan;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fputs("usage: vkar-line check [OPTION...] DEVICE\n"
               "       vkar-line send|receive [OPTION...] DEVICE PROGRAM [ARGUMENT...]\n"
               "options: --name ME --owner PID --limit SECONDS --file NAME:SIZE --announce TEXT\n"
               "         --ready TEXT --closing BYTES --results FILE --here DIR\n",
               stderr);
    return kUsage;
  }
  return Run(*options);
}
