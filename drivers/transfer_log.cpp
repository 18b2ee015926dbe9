#include "drivers/transfer_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "drivers/driver_end.h"
#include "drivers/shown/shown_text.h"

namespace drivers {
namespace {

constexpr char kLogName[] = "/vkar/transfers.log";

std::string ShownOrDash(const std::string& name) { return name.empty() ? "-" : line::ShownText(name); }

std::string LastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The seconds a file took as the report timed it; the run's when it was not timed.
long long SecondsOf(const line::FileSeen& file, long long runSeconds) {
  if (file.began <= 0 && file.moved <= 0) return runSeconds;
  return std::llround(std::max(0.0, file.moved - file.began));
}

// Makes the folders of path that are missing, owner's only; false, with errno, when one cannot be.
bool MakeFoldersOf(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The log opened for appending, or -1 with why it cannot be.
int OpenLog(const std::string& path, std::string& why) {
  if (!MakeFoldersOf(path)) {
    why = std::strerror(errno);
    return -1;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    why = "it is no regular file";
    return -1;
  }
  return fd;
}

// The files of a report by their names, the first of each name: a batch's files are each
// looked up at once, not each in the whole list.
class SeenByName {
 public:
  explicit SeenByName(const std::vector<line::FileSeen>& seen) {
    byName_.reserve(seen.size());
    for (const line::FileSeen& file : seen) byName_.emplace(file.name, &file);
  }
  // The file sent from path: by its name as named, else by its last component.
  const line::FileSeen* As(const std::string& path) const {
    if (const auto found = byName_.find(path); found != byName_.end()) return found->second;
    const auto last = byName_.find(LastComponent(path));
    return last == byName_.end() ? nullptr : last->second;
  }

 private:
  std::unordered_map<std::string, const line::FileSeen*> byName_;
};

}  // namespace

std::string IsoLocalTime(const std::tm& local) {
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff;
  const long minutes = std::labs(offset) / 60;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return std::string(text, length) + zone;
}

std::string LogLine(const std::tm& local, const std::string& protocol, const std::string& device,
                    const LoggedFile& file) {
  return IsoLocalTime(local) + "\t" + file.outcome + "\t" + protocol + "\t" + ShownOrDash(device) + "\t" +
         std::to_string(file.bytes) + " bytes\t" + std::to_string(file.seconds) + " s\t" + ShownOrDash(file.name) +
         "\t" + ShownOrDash(file.kept) + "\n";
}

std::string LogPath() {
  if (const char* given = std::getenv("VKAR_LOG")) return given;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return state + std::string(kLogName);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home + std::string("/.local/state") + kLogName;
  return "";
}

void AppendToLog(const std::string& path, const LoggedTransfer& transfer,
                 const std::function<void(const std::string&)>& say) {
  if (path.empty() || transfer.files.empty()) return;
  const auto cannot = [&](const std::string& why) {
    say("the transfer log " + line::ShownText(path) + " cannot be written (" + why + "); this transfer is not in it");
  };
  std::string why;
  const int fd = OpenLog(path, why);
  if (fd < 0) {
    cannot(why);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // A log at the largest file this program may write (ulimit -f) fails its write, and is said;
  // the signal that would come with it must not end the driver.
  struct sigaction ignore {}, found {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &found);
  for (const LoggedFile& file : transfer.files) {
    const std::string text = LogLine(local, transfer.protocol, transfer.device, file);
    ssize_t wrote = -1;
    do {
      wrote = write(fd, text.data(), text.size());
    } while (wrote < 0 && errno == EINTR);
    if (wrote != static_cast<ssize_t>(text.size())) {
      cannot(wrote < 0 ? std::strerror(errno) : "a line went only in part");
      break;
    }
  }
  sigaction(SIGXFSZ, &found, nullptr);
  close(fd);
}

void LogTransfer(const std::string& me, const LoggedTransfer& transfer) {
  AppendToLog(LogPath(), transfer, [&me](const std::string& text) { Say(me, text); });
}

std::vector<LoggedFile> SentFiles(const std::vector<std::string>& files, const line::ReportSummary& report,
                                  long long runSeconds, const std::string& why) {
  std::vector<LoggedFile> logged;
  const SeenByName declined(report.declined);
  const SeenByName sent(report.files);
  for (const std::string& path : files) {
    LoggedFile file{why.empty() ? "sent" : "failed: " + why, 0, runSeconds, path, ""};
    const line::FileSeen* seen = declined.As(path);
    if (seen != nullptr) {
      file.outcome = "declined";
    } else if ((seen = sent.As(path)) != nullptr) {
      file.bytes = seen->bytes;
      // sz goes on to the next file once one is sent: one before the last was sent whole.
      if (seen->name != report.lastFile.name) file.outcome = "sent";
    }
    if (seen != nullptr) {
      file.seconds = SecondsOf(*seen, runSeconds);
      if (seen->name != path) file.kept = seen->name;
    } else if (!why.empty()) {
      file.seconds = 0;  // never begun
    }
    logged.push_back(file);
  }
  return logged;
}

std::vector<LoggedFile> ReceivedFiles(const line::Keeping& keeping, const line::ReportSummary& report,
                                      long long runSeconds, const std::string& name0, const std::string& why) {
  std::vector<LoggedFile> logged;
  bool lastKept = false;
  const SeenByName received(report.files);
  for (const line::KeptFile& kept : keeping.files) {
    const std::string name = kept.path.empty() ? kept.wanted : kept.path;
    std::string outcome = kept.whole ? "received" : "failed: " + (why.empty() ? std::string("ended short") : why);
    if (kept.from > 0) outcome += ", went on from byte " + std::to_string(kept.from);
    const line::FileSeen* seen = received.As(name);
    if (seen == nullptr && name == name0) seen = &report.lastFile;
    lastKept = lastKept || name == report.lastFile.name || name == name0;
    logged.push_back({outcome, kept.size, seen != nullptr ? SecondsOf(*seen, runSeconds) : runSeconds, name, kept.name});
  }
  if (!report.refused.empty()) logged.push_back({"failed: name refused", 0, 0, report.refused, ""});
  if (why.empty() || lastKept || !report.refused.empty()) return logged;
  // The file in progress when it failed, nothing of it kept.
  const line::FileSeen& last = report.lastFile;
  const std::string name = last.name.empty() ? name0 : last.name;
  if (!last.name.empty() || keeping.files.empty())
    logged.push_back({"failed: " + why, last.bytes, last.name.empty() ? runSeconds : SecondsOf(last, runSeconds), name, ""});
  return logged;
}

}  // namespace drivers
