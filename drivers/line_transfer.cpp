#include "drivers/line_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "drivers/driver_end.h"
#include "drivers/line/shown_text.h"
#include "drivers/line/line_settings.h"
#include "drivers/serial_port.h"
#include "platform/common/write_all.h"

namespace drivers {
namespace {

void SayLine(const std::string& line) { Write(line + "\n"); }

// The private directory a receive collects its files in: removed with what is left in it when it
// goes, unless the files could not be put in place (then what arrived stays in it, and is said).
class ReceivingDirectory {
 public:
  explicit ReceivingDirectory(std::string path) : path_(std::move(path)) {}
  ~ReceivingDirectory() {
    if (!path_.empty()) line::RemoveReceivingDirectory(path_);
  }
  ReceivingDirectory(const ReceivingDirectory&) = delete;
  ReceivingDirectory& operator=(const ReceivingDirectory&) = delete;
  const std::string& Path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

// lrzsz's rz ends on TERM by calling exit() from its signal handler: a write of its buffer that
// the signal cut into is then made a second time, and the file on disk goes on with bytes it
// already has. A file cut short holds what rz said it had received, and nothing past that.
void TrimToReported(const std::string& dir, const line::FileSeen& file) {
  if (file.name.empty() || file.bytes <= 0 || file.name[0] == '/' || file.name.find("..") != std::string::npos) return;
  // Where rz wrote it or, when rz has removed it there, its link in keep/: the same file.
  int fd = open((dir + "/in/" + file.name).c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fd = open((dir + "/keep/" + file.name).c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > file.bytes) (void)!ftruncate(fd, file.bytes);
  close(fd);
}

}  // namespace

std::string CurrentDirectory() {
  const char* given = std::getenv("PWD");
  struct stat named {}, here {};
  if (given != nullptr && given[0] == '/' && stat(given, &named) == 0 && stat(".", &here) == 0 &&
      named.st_dev == here.st_dev && named.st_ino == here.st_ino)
    return given;
  std::vector<char> path(4096);
  if (getcwd(path.data(), path.size()) != nullptr) return path.data();
  return ".";
}

TakenPort::TakenPort(const std::string& me, const std::string& port, const std::string& device)
    : me_(me), device_(device), lock_(me, getpid(), line::DefaultLockDirectory(), SayLine) {
  if (!lock_.TakeLockFile(device)) throw DriverEnd{1};
  // Opened without waiting for a carrier; the settings of the transfer make that the line's own.
  fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) Fail(me, line::ShownText(device) + " cannot be opened: " + std::strerror(errno));
  const std::optional<termios> found = line::SettingsOf(fd_);
  if (!found) {
    GiveBack();
    NoSerialLine(me, port, device, "is no serial line (its line settings cannot be read)");
  }
  found_ = *found;
  // A port another program holds is refused before anything of it changes.
  if (!lock_.TakeFlock(fd_)) {
    GiveBack();
    throw DriverEnd{1};
  }
}

TakenPort::~TakenPort() { GiveBack(); }

void TakenPort::GiveBack() {
  if (fd_ >= 0) {
    tcsetattr(fd_, TCSANOW, &found_);
    close(fd_);  // the flock goes with it
    fd_ = -1;
  }
  lock_.Release();
}

TransferResult RunTransfer(const std::string& me, TakenPort& port, const Transfer& transfer) {
  const int fd = port.Fd();
  const termios raw = line::RawSettings(port.Found());
  if (tcsetattr(fd, TCSANOW, &raw) != 0) Fail(me, line::ShownText(port.Device()) + " does not take raw mode");
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  const std::string& here = transfer.here;
  ReceivingDirectory dir(transfer.receiving ? line::MakeReceivingDirectory(here, getpid()) : std::string());
  if (transfer.receiving && dir.Path().empty()) Fail(me, "cannot receive into " + line::ShownText(here) + ": the directory cannot be written");
  if (!transfer.announce.empty()) Say(me, transfer.announce);
  // What waits on the line from before would be taken for the remote side's answer: the end of
  // an earlier Zmodem session ends a new receiver at once, an Xmodem receiver's old requests
  // start a sender too early.
  tcflush(fd, TCIFLUSH);
  if (!transfer.ready.empty()) Say(me, transfer.ready);

  line::RunSettings run;
  run.program = transfer.program;
  run.programPath = transfer.programPath;
  run.lineFd = fd;
  run.receivingDir = dir.Path();
  run.name0 = transfer.name0;
  run.total0 = transfer.total0;
  run.limitSeconds = transfer.limitSeconds;
  if (transfer.keepPartRecords) run.partsDir = here;
  run.goOn = transfer.keepPartRecords && transfer.goOnFromParts;
  TransferResult result;
  if (const char* stop = line::StopAskedFor()) {
    result.run.started = false;
    result.run.status = 1;
    result.run.stopped = stop;
  } else {
    result.run = line::RunTransfer(run);
  }
  if (result.run.status == 0 && !transfer.closing.empty())
    platform::WriteAll(fd, transfer.closing.data(), transfer.closing.size());
  port.GiveBack();
  if (!transfer.receiving) return result;

  const line::FileSeen& last = result.run.report.lastFile;
  const bool endedByUs = !result.run.stopped.empty() || result.run.verdict != line::Verdict::kEnded;
  if (endedByUs && transfer.name0.empty() && (last.total == 0 || last.bytes < last.total))
    TrimToReported(dir.Path(), last);
  std::vector<line::AnnouncedSize> announced;
  for (const line::FileSeen& file : result.run.report.announced) announced.push_back({file.name, file.total});
  announced.insert(announced.end(), result.run.movedAside.begin(), result.run.movedAside.end());
  const bool endedWell =
      result.run.status == 0 && result.run.verdict == line::Verdict::kEnded && result.run.stopped.empty();
  for (const std::string& part : result.run.differed)
    Say(me, line::ShownText(part) + " is no part of the file sent under its name (their first bytes differ): it stays "
                                    "as it was, and the file came from its start");
  result.keeping = line::KeepReceived(dir.Path(), here, announced, endedWell, me, SayLine, result.run.parts);
  if (!result.keeping.failed.empty()) {
    dir.Keep();
    Fail(me, "cannot put " + line::ShownText(result.keeping.failed) + " in place; what arrived is kept in " +
                  line::ShownText(run.receivingDir));
  }
  return result;
}

}  // namespace drivers
