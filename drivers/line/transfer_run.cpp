#include "drivers/line/transfer_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/arrivals/part_resume.h"
#include "drivers/arrivals/received_files.h"
#include "drivers/line/line_relay.h"
#include "drivers/shown/shown_text.h"
#include "drivers/shown/terminal_width.h"
#include "platform/common/ending_signals.h"
#include "platform/common/exit_status.h"
#include "platform/common/host_names.h"
#include "platform/common/write_all.h"

using arrivals::PartResumer;
using arrivals::ReceivingDir;
using arrivals::ResumedPart;
using shown::LineColumns;
using shown::ShownColumns;
using shown::ShownText;
using zmodem::ZfileOffer;

namespace line {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kTick{1000};       // the progress line and the stall count
constexpr milliseconds kLinkEvery{200};   // receiving by Xmodem: arrivals linked into keep/
constexpr milliseconds kStopGrace{500};   // after TERM for a stop asked for, before KILL
constexpr milliseconds kStallGrace{1000}; // after TERM for a stall, before KILL
constexpr milliseconds kSessionGrace{1000};  // after the session's end, before rz is ended
constexpr milliseconds kReportEvery{50};  // the report read at most this often
constexpr int kReportRoom = 1 << 20;      // bytes of report the pipe holds meanwhile

// A byte on this pipe wakes the loop: a stop signal or an ended child.
int gWakeRead = -1;
int gWakeWrite = -1;
volatile sig_atomic_t gStopSignal = 0;

void Wake() {
  const int saved = errno;
  const char byte = 0;
  (void)!write(gWakeWrite, &byte, 1);
  errno = saved;
}

void OnStopSignal(int sig) {
  if (gStopSignal == 0) gStopSignal = sig;
  Wake();
}

void OnChildEnded(int) { Wake(); }

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

bool IgnoredAtStart(int sig) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

void WriteText(int fd, const std::string& text) { platform::WriteAll(fd, text.data(), text.size()); }

// "\rLINE" padded to `columns` columns, the way a line that updates in place is written over;
// a name's character takes the columns the terminal gives it however many bytes it has.
std::string OverWritten(const std::string& line, std::size_t columns) {
  const std::size_t used = ShownColumns(line);
  return "\r" + line + std::string(used < columns ? columns - used : 0, ' ');
}

// The step of the start that failed in the child, as it tells the parent.
enum StartStep : int { kGiveLine = 1, kEnterDirectory = 2, kRun = 3 };

// Pre: in a child of fork(). The child's step that failed, with its errno, to startFd (closed
// on exec, so that the parent reads nothing once the program runs); then the child's end.
[[noreturn]] void StartFailed(int startFd, StartStep step) {
  const int told[2] = {step, errno};
  (void)!write(startFd, told, sizeof told);  // the parent's read of its end says anything lost
  _exit(platform::kExitNotStarted);
}

// Pre: in a child of fork(). The program on lineFd (the line, or the relay's side of it), its
// report to reportFd; what fails before it runs is told on startFd. Never returns.
[[noreturn]] void StartProgram(const LrzszSettings& settings, int lineFd, int reportFd, int startFd, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // it never outlives this program, even one killed
  if (getppid() != parent) _exit(platform::kExitNotStarted);  // this program has gone: nobody to tell
  platform::ForEachChildDefaultSignal([](int sig) { signal(sig, SIG_DFL); });
  // Typed Ctrl-C and Ctrl-\ reach the shell that runs this, which decides; lrzsz ignores them,
  // and a stop this program is asked for ends it with TERM.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (dup2(lineFd, 0) < 0 || dup2(lineFd, 1) < 0 || dup2(reportFd, 2) < 0) StartFailed(startFd, kGiveLine);
  if (settings.receiving != nullptr && fchdir(settings.receiving->In()) != 0) StartFailed(startFd, kEnterDirectory);
  std::vector<char*> argv;
  for (const std::string& word : settings.program) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  if (settings.programPath.empty())
    execvp(argv[0], argv.data());
  else
    execv(settings.programPath.c_str(), argv.data());
  StartFailed(startFd, kRun);
}

// What the child told on startFd before its program ran: why it could not start it; empty when
// the program runs.
std::string StartFailure(int startFd, const LrzszSettings& settings) {
  int told[2] = {0, 0};
  ssize_t got = 0;
  do {
    got = read(startFd, told, sizeof told);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return "";
  if (got != static_cast<ssize_t>(sizeof told)) return "its start could not be followed";
  const std::string why = std::strerror(told[1]);
  const std::string& program = settings.programPath.empty() ? settings.program.front() : settings.programPath;
  if (told[0] == kGiveLine) return "the line could not be given to it: " + why;
  if (told[0] == kEnterDirectory) return "the receiving directory could not be entered: " + why;
  return ShownText(program) + ": " + why;
}


// The file as its progress shows it. When rz is going on from a part, its first count for the
// file is where it went on from, and the progress says so ("from N").
FileSeen WithFrom(FileSeen file, const PartResumer& resumer) {
  // Only the file in progress can be one rz is going on with under its own name: a part whose
  // copy was moved aside for a later file of the same name (path NAME.0) is not this file.
  for (const ResumedPart& part : resumer.Resumed())
    if (part.path == file.name && part.name == file.name && file.first > 0)
      file.from = std::min(file.first, part.partBytes);
  return file;
}

// What the once-a-second look at the transfer keeps between looks.
class Ticker {
 public:
  Ticker(const LrzszSettings& settings, ReportReader& reader, const PartResumer& resumer)
      : settings_(settings), reader_(reader), resumer_(resumer) {}

  // One second more. Returns true when the stall bound has just been reached.
  bool Tick() {
    ++ticks_;
    ++idle_;
    if (settings_.receiving != nullptr && !settings_.name0.empty()) ReadSizeOnDisk();
    if (reader_.Begun()) {
      FileSeen file = WithFrom(reader_.Current(), resumer_);
      if (file.name.empty()) file.name = shown_.empty() ? settings_.name0 : shown_;
      // Only a file's data counts as progress: a new name without any is none, or a far end
      // offering name after name would hold the run for ever.
      if (file.name != shown_) {
        shown_ = file.name;
        began_ = ticks_;
        seen_ = 0;
      }
      // rx's blocks count too: the file on disk, which the progress shows, grows by whole
      // buffers.
      if (file.bytes > seen_ || reader_.BlocksHeard() != blocksHeard_) {
        seen_ = std::max(seen_, file.bytes);
        blocksHeard_ = reader_.BlocksHeard();
        idle_ = 0;
        moved_ = true;
      }
      const std::size_t columns = LineColumns(settings_.errFd);
      WriteText(settings_.errFd, OverWritten(ProgressLine(file, static_cast<double>(ticks_ - began_), false, columns), columns));
    }
    return idle_ >= settings_.limitSeconds;
  }

  // Xmodem receiving: the file's size on disk.
  void ReadSizeOnDisk() {
    struct stat info {};
    if (fstatat(settings_.receiving->In(), settings_.name0.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode))
      reader_.SetSizeOnDisk(info.st_size);
  }

  bool Moved() const { return moved_; }

 private:
  const LrzszSettings& settings_;
  ReportReader& reader_;
  const PartResumer& resumer_;
  long long ticks_ = 0;
  long long idle_ = 0;
  long long began_ = 0;
  long long seen_ = 0;
  long long blocksHeard_ = 0;
  bool moved_ = false;
  std::string shown_;
};

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A file's closing line: its rate over its whole time, from its start to its last bytes.
std::string ClosingLine(const FileSeen& file, std::size_t columns) {
  return OverWritten(ProgressLine(file, file.moved - file.began, true, columns), columns) + "\n";
}

void DrainWake() {
  char bytes[64];
  while (read(gWakeRead, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

bool CatchStopSignals() {
  if (gWakeRead >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  gWakeRead = fds[0];
  gWakeWrite = fds[1];
  platform::ForEachEndingSignal([](int sig) {
    // A shell's background job has INT and QUIT ignored: they are its shell's to act on.
    if ((sig == SIGINT || sig == SIGQUIT) && IgnoredAtStart(sig)) return;
    Install(sig, OnStopSignal, SA_RESTART);
  });
  Install(SIGCHLD, OnChildEnded, SA_RESTART | SA_NOCLDSTOP);
  return true;
}

std::string StopAskedFor() { return gStopSignal != 0 ? platform::SignalAbbreviation(gStopSignal) : std::string(); }

int StopSignal() { return gStopSignal; }

bool WaitReadableUnlessStopped(int fd) {
  for (;;) {
    if (gStopSignal != 0) return false;
    pollfd waits[2] = {{gWakeRead, POLLIN, 0}, {fd, POLLIN, 0}};
    const int ready = poll(waits, 2, -1);
    DrainWake();
    if (gStopSignal != 0) return false;
    if (ready > 0 && waits[1].revents != 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the read that follows says what is wrong
  }
}

namespace {

// One run of lrzsz, as a loop of waits. Each wait (one poll) lasts until something happens or
// falls due, and each thing has its step:
//
//   Start            lrzsz started, on the line or on the relay's side of it
//   loop, until lrzsz has ended and its report has been read to its end:
//     WaitForEvents  the poll: the wake pipe (a stop signal, lrzsz's end), the report, the relay
//     OnStopAsked    a stop signal came: TERM to lrzsz, KILL after a grace
//     OnLineMoved    the relay passed bytes both ways; a new offer's name goes to the report reader
//     OnReport       what lrzsz said, read and shown (its closing lines)
//     OnChildEnded   lrzsz's status, when it has ended
//     OnTick         once a second: the progress line, the stall bound
//     OnTimers       a KILL that falls due, the end of the session, Xmodem's look for arrivals
//   Finish           what the run did, for the caller
class LrzszRun {
 public:
  explicit LrzszRun(const LrzszSettings& settings)
      : settings_(settings),
        reader_(settings.name0, settings.total0),
        receiving_(settings.receiving),
        start_(Clock::now()),
        // Receiving through the relay, the resumer sees every offer, whether it goes on from
        // parts or not: it has each file linked as rz opens it.
        resumer_(settings.partsDir, receiving_, settings.goOn),
        relay_(settings.lineFd, RelayedReceive() ? &resumer_ : nullptr),
        ticker_(settings, reader_, resumer_),
        nextTick_(start_ + kTick),
        reportAt_(start_),
        nextLink_(start_ + kLinkEvery) {}
  ~LrzszRun() {
    if (report_ >= 0) close(report_);
  }
  LrzszRun(const LrzszRun&) = delete;
  LrzszRun& operator=(const LrzszRun&) = delete;

  LrzszOutcome Run() {
    if (!Start()) return outcome_;
    while (!childDone_ || !reportDone_) {
      OnStopAsked();
      const pollfd* waits = WaitForEvents();
      const bool woken = waits[0].revents != 0;
      OnLineMoved(&waits[2]);
      reader_.SetClock(SecondsSince(start_));
      if (!reportDone_ && (waits[1].revents != 0 || childDone_)) OnReport();
      if (!childDone_ && (woken || Clock::now() >= nextTick_)) OnChildEnded();
      if (childDone_ && !reportDone_) continue;  // read on to the report's end
      const Clock::time_point now = Clock::now();
      OnTick(now);
      OnTimers(now);
    }
    return Finish();
  }

 private:
  // Receiving by Zmodem (no file named beforehand), rz is on the relay, which sees the session
  // end and every offer; without one it is on the line itself.
  bool RelayedReceive() const { return receiving_ != nullptr && settings_.name0.empty(); }

  // Starts lrzsz; false (the outcome says why) when it could not be.
  bool Start() {
    relayed_ = RelayedReceive();
    int programLine = settings_.lineFd;
    if (relayed_) {
      programLine = relay_.Open();
      if (programLine < 0) {
        relayed_ = false;
        programLine = settings_.lineFd;
      }
    }
    int report[2];
    int told[2];  // the child's start: what failed before its program ran
    if (pipe2(report, O_CLOEXEC) != 0) return NotStarted(std::string("no pipe for its report: ") + std::strerror(errno));
    report_ = report[0];
    if (pipe2(told, O_CLOEXEC) != 0) {
      close(report[1]);
      return NotStarted(std::string("no pipe for its start: ") + std::strerror(errno));
    }
    const pid_t parent = getpid();
    child_ = fork();
    if (child_ == 0) StartProgram(settings_, programLine, report[1], told[1], parent);
    const int forkError = errno;
    close(report[1]);
    close(told[1]);
    relay_.CloseProgramSide();
    const std::string failure =
        child_ < 0 ? std::string("cannot fork: ") + std::strerror(forkError) : StartFailure(told[0], settings_);
    close(told[0]);
    if (!failure.empty()) {
      if (child_ > 0) waitpid(child_, nullptr, 0);  // it has ended: it told why
      return NotStarted(failure);
    }
    fcntl(report_, F_SETFL, O_NONBLOCK);
    fcntl(report_, F_SETPIPE_SZ, kReportRoom);  // where it cannot grow, it keeps its size
    return true;
  }

  bool NotStarted(const std::string& why) {
    outcome_.notStarted = why;
    outcome_.status = platform::kExitNotStarted;
    return false;
  }

  // Sends lrzsz sig, and KILL after grace unless it has ended by then (no grace: none).
  void Signal(int sig, milliseconds grace) {
    kill(child_, sig);
    signalled_ = true;
    if (grace.count() > 0) {
      killPending_ = true;
      killAt_ = Clock::now() + grace;
    }
  }

  void OnStopAsked() {
    if (gStopSignal == 0 || stopSent_ || childDone_) return;
    stopSent_ = true;
    outcome_.stopped = platform::SignalAbbreviation(gStopSignal);
    Signal(SIGTERM, kStopGrace);
  }

  // One wait, until something happens or the next thing falls due. Returns what was waited for:
  // [0] the wake pipe, [1] the report, [2] and [3] the relay's two sides.
  const pollfd* WaitForEvents() {
    // The report is looked at when lrzsz says something, but at most every kReportEvery: it
    // writes a line for each block, and the pipe holds what comes meanwhile.
    const bool lookAtReport = !reportDone_ && (childDone_ || Clock::now() >= reportAt_);
    Clock::time_point wakeAt = nextTick_;
    if (Sweeping() && nextLink_ < wakeAt) wakeAt = nextLink_;
    if (killPending_ && killAt_ < wakeAt) wakeAt = killAt_;
    if (sessionKillArmed_ && !childDone_ && sessionKillAt_ < wakeAt) wakeAt = sessionKillAt_;
    if (!reportDone_ && !lookAtReport && reportAt_ < wakeAt) wakeAt = reportAt_;
    const auto left = std::chrono::duration_cast<milliseconds>(wakeAt - Clock::now()).count();
    waits_[0] = {gWakeRead, POLLIN, 0};
    waits_[1] = {lookAtReport ? report_ : -1, POLLIN, 0};
    waits_[2] = waits_[3] = {-1, 0, 0};
    if (relayed_ && !childDone_) relay_.Want(&waits_[2]);
    // Once lrzsz has ended, its report is read to its end, which comes at once (a program it
    // left behind holding it is not waited for).
    const int timeout = childDone_ ? 200 : (left > 0 ? static_cast<int>(left) + 1 : 0);
    if (poll(waits_, 4, timeout) == 0 && childDone_) reportDone_ = true;
    // A stop signal or lrzsz's end has written to the wake pipe.
    if (waits_[0].revents != 0) DrainWake();
    return waits_;
  }

  // Without the relay to tell when rz has opened a file (Xmodem), the arrivals are looked for a
  // few times a second.
  bool Sweeping() const { return receiving_ != nullptr && !relayed_; }

  void OnLineMoved(const pollfd relayWaits[2]) {
    if (!relayed_ || childDone_) return;
    relay_.Move(relayWaits);
    // rz announces the file just offered by the name in its offer.
    const std::vector<ZfileOffer>& offers = resumer_.Offers();
    if (offers.size() == offersSeen_) return;
    offersSeen_ = offers.size();
    if (!offers.empty()) reader_.ExpectName(offers.back().name);
  }

  // What lrzsz has said; once it has ended, all that is left.
  void OnReport() {
    for (;;) {
      const ssize_t got = read(report_, buffer_, sizeof buffer_);
      if (got > 0) {
        reader_.Take(std::string_view(buffer_, static_cast<std::size_t>(got)));
        if (static_cast<std::size_t>(got) == sizeof buffer_) continue;
        break;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || errno != EAGAIN) reportDone_ = true;
      break;
    }
    reportAt_ = Clock::now() + kReportEvery;
    CloseEnded();
  }

  // Each file's closing line, once it has ended.
  void CloseEnded() {
    for (; closed_ < reader_.Ended().size(); ++closed_)
      WriteText(settings_.errFd, ClosingLine(WithFrom(reader_.Ended()[closed_], resumer_), LineColumns(settings_.errFd)));
  }

  // lrzsz's end wakes the loop (SIGCHLD); once a second it is looked for all the same.
  void OnChildEnded() {
    if (waitpid(child_, &status_, WNOHANG) == child_) childDone_ = true;
  }

  void OnTick(Clock::time_point now) {
    if (childDone_ || now < nextTick_) return;
    while (nextTick_ <= now) nextTick_ += kTick;
    if (ticker_.Tick() && outcome_.verdict == Verdict::kEnded && !stopSent_) {
      outcome_.verdict = ticker_.Moved() ? Verdict::kStalled : Verdict::kUnanswered;
      Signal(SIGTERM, kStallGrace);
    }
  }

  void OnTimers(Clock::time_point now) {
    if (Sweeping() && now >= nextLink_) {
      receiving_->Sweep();
      while (nextLink_ <= now) nextLink_ += kLinkEvery;
    }
    if (!childDone_ && killPending_ && now >= killAt_) {
      kill(child_, SIGKILL);
      killPending_ = false;
    }
    // Once the session has ended, rz has the far end's last word; should it not end by itself,
    // it is ended (KILL: TERM would have it send a cancel to a far end that has gone).
    if (relayed_ && relay_.SessionEnded() && !sessionKillArmed_) {
      sessionKillArmed_ = true;
      sessionKillAt_ = now + kSessionGrace;
    }
    if (!childDone_ && sessionKillArmed_ && !endedBySession_ && !killPending_ && now >= sessionKillAt_) {
      Signal(SIGKILL, milliseconds(0));
      endedBySession_ = true;
    }
  }

  LrzszOutcome Finish() {
    if (relayed_) relay_.Drain();
    reader_.SetClock(SecondsSince(start_));
    if (receiving_ != nullptr) {
      receiving_->Sweep();
      if (!settings_.name0.empty()) ticker_.ReadSizeOnDisk();
    }
    reader_.Finish();
    CloseEnded();
    outcome_.report = reader_.Summary();
    if (receiving_ == nullptr) SizeTheDeclined();
    outcome_.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : platform::ExitStatusOfSignal(WTERMSIG(status_));
    if (WIFSIGNALED(status_) && !signalled_) outcome_.endedBy = platform::SignalName(WTERMSIG(status_));
    outcome_.sessionEnded = relay_.SessionEnded();
    outcome_.parts.offers = resumer_.Offers();
    outcome_.parts.resumed = resumer_.Resumed();
    outcome_.movedAside = resumer_.MovedAside();
    outcome_.differed = resumer_.Differed();
    SetWhereEachWentOn();
    // Ended after the session had, rz had received all there was: it ended well when every file
    // came in whole.
    if (endedBySession_ && outcome_.status == platform::ExitStatusOfSignal(SIGKILL)) {
      bool whole = true;
      for (const FileSeen& file : outcome_.report.announced) whole = whole && file.bytes == file.total;
      if (whole) outcome_.status = 0;
    }
    outcome_.seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_).count();
    if (outcome_.stopped.empty() && gStopSignal != 0) outcome_.stopped = platform::SignalAbbreviation(gStopSignal);
    return outcome_;
  }

  // sz names a file it sends before it tells its size, which a file declined at once never
  // gets: its size is the file's own, here where sz read it.
  void SizeTheDeclined() {
    for (FileSeen& file : outcome_.report.declined) {
      struct stat info {};
      if (file.total <= 0 && stat(file.name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) file.total = info.st_size;
    }
  }

  // Where rz went on from: its first count for that file. A batch may offer one name more than
  // once, so the file is found by being the same in turn: the part was the Nth offer of its
  // name (its occurrence), and so is its file the Nth of that name in the report.
  void SetWhereEachWentOn() {
    for (ResumedPart& part : outcome_.parts.resumed) {
      int seen = 0;
      for (const FileSeen& file : outcome_.report.announced) {
        if (file.name != part.name || seen++ != part.occurrence) continue;
        if (file.first > 0) part.from = std::min(file.first, part.partBytes);
        break;
      }
    }
  }

  const LrzszSettings& settings_;
  LrzszOutcome outcome_;
  ReportReader reader_;
  ReceivingDir* const receiving_;
  const Clock::time_point start_;
  PartResumer resumer_;
  LineRelay relay_;
  Ticker ticker_;
  bool relayed_ = false;
  pid_t child_ = -1;
  int report_ = -1;          // lrzsz's report, read as it comes
  int status_ = 0;           // lrzsz's, once it has ended
  pollfd waits_[4] = {};
  std::size_t offersSeen_ = 0;
  std::size_t closed_ = 0;   // files whose closing line is out
  Clock::time_point nextTick_;
  Clock::time_point reportAt_;
  Clock::time_point nextLink_;
  bool killPending_ = false;  // lrzsz has had its TERM and gets KILL at killAt_
  Clock::time_point killAt_;
  bool stopSent_ = false;
  bool signalled_ = false;    // this program has sent lrzsz a signal
  bool sessionKillArmed_ = false;
  bool endedBySession_ = false;
  Clock::time_point sessionKillAt_;
  bool childDone_ = false;
  bool reportDone_ = false;
  char buffer_[65536];
};

}  // namespace

LrzszOutcome RunLrzsz(const LrzszSettings& settings) { return LrzszRun(settings).Run(); }

}  // namespace line
