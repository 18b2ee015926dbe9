#include "drivers/line_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "drivers/driver_end.h"
#include "drivers/line/line_settings.h"
#include "drivers/serial_port.h"
#include "drivers/shown/shown_text.h"
#include "platform/common/same_file.h"
#include "platform/common/write_all.h"

namespace drivers {
namespace {

void SayLine(const std::string& line) { Write(line + "\n"); }

// lrzsz's rz ends on TERM by calling exit() from its signal handler: a write of its buffer that
// the signal cut into is then made a second time, and the file on disk goes on with bytes it
// already has. A file cut short holds what rz said it had received, and nothing past that. The
// file is the one last offered (the relay read its offer), and rz's count is taken only for a
// name the report cannot have misread: one without a line's end in it.
void TrimToReported(const arrivals::ReceivingDir& dir, const std::string& offered, const line::FileSeen& file) {
  if (offered.empty() || file.name != offered || file.bytes <= 0 || offered.find_first_of("\r\n") != std::string::npos)
    return;
  for (const arrivals::Arrival& arrival : dir.Arrivals()) {
    if (arrival.path != offered) continue;
    const arrivals::ReceivingDir::Place at = dir.Where(arrival);
    const arrivals::Fd fd(openat(at.folder, at.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() >= 0 && fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > file.bytes)
      (void)!ftruncate(fd.get(), file.bytes);
  }
}

// The sizes the far end announced, each in the offer of its file (what the relay read), for
// the files by their names in rz's directory.
std::vector<arrivals::AnnouncedSize> AnnouncedSizes(const line::LrzszOutcome& run) {
  std::vector<arrivals::AnnouncedSize> announced;
  for (const zmodem::ZfileOffer& offer : run.parts.offers)
    if (offer.size >= 0) announced.push_back({offer.name, offer.size});
  announced.insert(announced.end(), run.movedAside.begin(), run.movedAside.end());
  return announced;
}

// Receiving: the files that arrived in dir put in place in into, each said as it goes where it
// is not plain; one that cannot be ends the driver saying so, what arrived kept where it came in.
arrivals::Keeping PutInPlace(const std::string& me, const Transfer& transfer, arrivals::ReceivingDir& dir, int into,
                         const line::LrzszOutcome& outcome) {
  const bool relayed = transfer.lrzsz.name0.empty();
  const std::string offered =
      relayed ? (outcome.parts.offers.empty() ? "" : outcome.parts.offers.back().name) : transfer.lrzsz.name0;
  const line::FileSeen& last = outcome.report.lastFile;
  const bool endedByUs = !outcome.stopped.empty() || outcome.verdict != line::Verdict::kEnded;
  if (endedByUs && relayed && (last.total == 0 || last.bytes < last.total)) TrimToReported(dir, offered, last);
  // Zmodem's sizes are the offers' own; Xmodem has none, and its file is whole when rx ended well.
  const std::vector<arrivals::AnnouncedSize> announced = relayed ? AnnouncedSizes(outcome) : std::vector<arrivals::AnnouncedSize>{};
  const bool endedWell = outcome.status == 0 && outcome.verdict == line::Verdict::kEnded && outcome.stopped.empty();
  for (const std::string& part : outcome.differed)
    Say(me, shown::ShownText(part) + " is no part of the file sent under its name (their first bytes differ): it stays "
                                    "as it was, and the file came from its start");
  arrivals::Keeping keeping = arrivals::KeepReceived(dir, into, announced, endedWell, me, SayLine, outcome.parts);
  if (const std::string problem = dir.Problem(); !problem.empty())
    Say(me, shown::ShownText(problem) + ": the files came from this driver's own, and that name is left as it is");
  if (!keeping.failed.empty()) {
    dir.Leave();
    Fail(me, "cannot put " + shown::ShownText(keeping.failed) + " in place; what arrived is kept in " +
                  shown::ShownText(transfer.here + "/" + dir.Name()));
  }
  return keeping;
}

}  // namespace

std::string CurrentDirectory() {
  const char* given = std::getenv("PWD");
  struct stat named {}, here {};
  if (given != nullptr && given[0] == '/' && stat(given, &named) == 0 && stat(".", &here) == 0 &&
      platform::SameFile(named, here))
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
  if (fd_ < 0) Fail(me, shown::ShownText(device) + " cannot be opened: " + std::strerror(errno));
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
    // A line that has gone (its device with it) has no settings to give back, and its own words say so.
    const int failed = tcsetattr(fd_, TCSANOW, &found_) != 0 ? errno : 0;
    struct stat info {};
    if (failed != 0 && stat(device_.c_str(), &info) == 0)
      Say(me_, shown::ShownText(device_) + "'s settings could not be given back as they were found: " + std::strerror(failed));
    close(fd_);  // the flock goes with it
    fd_ = -1;
  }
  lock_.Release();
}

TransferResult RunTransfer(const std::string& me, TakenPort& port, const Transfer& transfer) {
  const int fd = port.Fd();
  const termios raw = line::RawSettings(port.Found());
  if (tcsetattr(fd, TCSANOW, &raw) != 0) Fail(me, shown::ShownText(port.Device()) + " does not take raw mode");
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  const std::string& here = transfer.here;
  // The current directory, held for the whole receive: every file is put in place through it.
  const arrivals::Fd into(transfer.receiving ? open(".", arrivals::kBaseOpen) : -1);
  std::unique_ptr<arrivals::ReceivingDir> dir;
  if (transfer.receiving) {
    if (into.get() >= 0) dir = arrivals::ReceivingDir::Make(into.get(), getpid());
    if (!dir) Fail(me, "cannot receive into " + shown::ShownText(here) + ": the directory cannot be written");
  }
  // What waits on the line from before would be taken for the remote side's answer: the end of
  // an earlier Zmodem session ends a new receiver at once, an Xmodem receiver's old requests
  // start a sender too early. Emptied before the announcement, which a far end may be started
  // on: what it sends from then on is kept.
  tcflush(fd, TCIFLUSH);
  if (!transfer.announce.empty()) Say(me, transfer.announce);
  if (!transfer.ready.empty()) Say(me, transfer.ready);

  line::LrzszSettings run = transfer.lrzsz;
  run.lineFd = fd;
  run.receiving = dir.get();
  if (transfer.keepPartRecords) run.partsDir = into.get();
  run.goOn = transfer.keepPartRecords && transfer.goOnFromParts;
  TransferResult result;
  if (const std::string stop = line::StopAskedFor(); !stop.empty()) {
    result.run.status = 1;
    result.run.stopped = stop;
  } else {
    result.run = line::RunLrzsz(run);
  }
  if (result.run.status == 0 && !transfer.closing.empty())
    platform::WriteAll(fd, transfer.closing.data(), transfer.closing.size());
  port.GiveBack();
  if (transfer.receiving) result.keeping = PutInPlace(me, transfer, *dir, into.get(), result.run);
  return result;
}

}  // namespace drivers
