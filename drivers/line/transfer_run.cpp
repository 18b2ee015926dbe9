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

#include "drivers/line/line_relay.h"
#include "drivers/line/part_resume.h"
#include "drivers/line/received_files.h"
#include "drivers/line/shown_text.h"
#include "drivers/line/terminal_width.h"
#include "platform/common/ending_signals.h"
#include "platform/common/write_all.h"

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

// The stop signals' names, as the outcome gives them: every ending signal stops a run.
struct NamedSignal {
  int number;
  const char* name;
};
constexpr NamedSignal kSignalNames[] = {
    {SIGTERM, "TERM"}, {SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"}, {SIGPIPE, "PIPE"},
    {SIGUSR1, "USR1"}, {SIGUSR2, "USR2"}, {SIGALRM, "ALRM"}, {SIGXCPU, "XCPU"}, {SIGPROF, "PROF"},
    {SIGIO, "IO"},     {SIGPWR, "PWR"},   {SIGSTKFLT, "STKFLT"}, {SIGVTALRM, "VTALRM"},
};
// Names for the real-time signals, RTMIN+N, made once before any handler can need them.
std::string gRealTimeNames[64];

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
  _exit(127);
}

// Pre: in a child of fork(). The program on lineFd (the line, or the relay's side of it), its
// report to reportFd; what fails before it runs is told on startFd. Never returns.
[[noreturn]] void StartProgram(const RunSettings& settings, int lineFd, int reportFd, int startFd, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // it never outlives this program, even one killed
  if (getppid() != parent) _exit(127);  // this program has gone: nobody to tell
  platform::ForEachEndingSignal([](int sig) { signal(sig, SIG_DFL); });
  // Typed Ctrl-C and Ctrl-\ reach the shell that runs this, which decides; lrzsz ignores them,
  // and a stop this program is asked for ends it with TERM.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  signal(SIGCHLD, SIG_DFL);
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
std::string StartFailure(int startFd, const RunSettings& settings) {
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

// A signal's name without SIG ("SEGV", "RTMIN+3"), for one this program did not send.
std::string NameOfAny(int sig) {
  if (const char* name = sigabbrev_np(sig)) return name;
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "RTMIN+" + std::to_string(sig - SIGRTMIN);
  return std::to_string(sig);
}

// The file as its progress shows it: one rz went on with from a part says where it went on from,
// the first count rz gave for it.
FileSeen WithFrom(FileSeen file, const PartResumer& resumer) {
  // The file in progress is the last offered: rz's copy of the part is still under its name.
  for (const ResumedPart& part : resumer.Resumed())
    if (part.path == file.name && part.name == file.name && file.first > 0)
      file.from = std::min(file.first, part.partBytes);
  return file;
}

// What the once-a-second look at the transfer keeps between looks.
class Ticker {
 public:
  Ticker(const RunSettings& settings, ReportReader& reader, const PartResumer& resumer)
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
      if (file.bytes > seen_) {
        seen_ = file.bytes;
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
  const RunSettings& settings_;
  ReportReader& reader_;
  const PartResumer& resumer_;
  long long ticks_ = 0;
  long long idle_ = 0;
  long long began_ = 0;
  long long seen_ = 0;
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

// A stop signal's name, as the outcome gives it.
const char* NameOf(int sig) {
  for (const NamedSignal& named : kSignalNames)
    if (named.number == sig) return named.name;
  if (sig >= SIGRTMIN && sig <= SIGRTMAX && sig - SIGRTMIN < 64 && !gRealTimeNames[sig - SIGRTMIN].empty())
    return gRealTimeNames[sig - SIGRTMIN].c_str();
  return "TERM";
}

}  // namespace

bool CatchStopSignals() {
  if (gWakeRead >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  gWakeRead = fds[0];
  gWakeWrite = fds[1];
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig - SIGRTMIN < 64; ++sig)
    gRealTimeNames[sig - SIGRTMIN] = "RTMIN+" + std::to_string(sig - SIGRTMIN);
  platform::ForEachEndingSignal([](int sig) {
    // A shell's background job has INT and QUIT ignored: they are its shell's to act on.
    if ((sig == SIGINT || sig == SIGQUIT) && IgnoredAtStart(sig)) return;
    Install(sig, OnStopSignal, SA_RESTART);
  });
  Install(SIGCHLD, OnChildEnded, SA_RESTART | SA_NOCLDSTOP);
  return true;
}

const char* StopAskedFor() { return gStopSignal != 0 ? NameOf(gStopSignal) : nullptr; }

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

RunOutcome RunTransfer(const RunSettings& settings) {
  RunOutcome outcome;
  ReportReader reader(settings.name0, settings.total0);
  ReceivingDir* const receiving = settings.receiving;
  const Clock::time_point start = Clock::now();

  // Receiving by Zmodem (no file named beforehand), rz is on the relay, which sees the session
  // end; without one it is on the line itself.
  PartResumer resumer(settings.partsDir, receiving, settings.goOn);
  const bool relayedReceive = receiving != nullptr && settings.name0.empty();
  // Receiving through the relay, the resumer sees every offer, whether it goes on from parts or
  // not: it has each file linked as rz opens it.
  LineRelay relay(settings.lineFd, relayedReceive ? &resumer : nullptr);
  bool relayed = relayedReceive;
  int programLine = settings.lineFd;
  if (relayed) {
    programLine = relay.Open();
    if (programLine < 0) {
      relayed = false;
      programLine = settings.lineFd;
    }
  }

  int report[2];
  int told[2];  // the child's start: what failed before its program ran
  if (pipe2(report, O_CLOEXEC) != 0) {
    outcome.notStarted = std::string("no pipe for its report: ") + std::strerror(errno);
    outcome.status = 127;
    return outcome;
  }
  if (pipe2(told, O_CLOEXEC) != 0) {
    outcome.notStarted = std::string("no pipe for its start: ") + std::strerror(errno);
    outcome.status = 127;
    close(report[0]);
    close(report[1]);
    return outcome;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) StartProgram(settings, programLine, report[1], told[1], parent);
  const int forkError = errno;
  close(report[1]);
  close(told[1]);
  relay.CloseProgramSide();
  outcome.notStarted = child < 0 ? std::string("cannot fork: ") + std::strerror(forkError) : StartFailure(told[0], settings);
  close(told[0]);
  if (!outcome.notStarted.empty()) {
    if (child > 0) waitpid(child, nullptr, 0);  // it has ended: it told why
    close(report[0]);
    outcome.status = 127;
    return outcome;
  }
  fcntl(report[0], F_SETFL, O_NONBLOCK);
  fcntl(report[0], F_SETPIPE_SZ, kReportRoom);  // where it cannot grow, it keeps its size

  Ticker ticker(settings, reader, resumer);
  std::size_t offersSeen = 0;
  std::size_t closed = 0;  // files whose closing line is out
  auto closeEnded = [&] {
    for (; closed < reader.Ended().size(); ++closed)
      WriteText(settings.errFd, ClosingLine(WithFrom(reader.Ended()[closed], resumer), LineColumns(settings.errFd)));
  };

  Clock::time_point nextTick = start + kTick;
  Clock::time_point reportAt = start;
  Clock::time_point nextLink = start + kLinkEvery;
  bool killPending = false;  // lrzsz has had its TERM and gets KILL at killAt
  Clock::time_point killAt = start;
  bool stopSent = false;
  bool signalled = false;  // this program has sent lrzsz a signal
  // Once the session has ended, rz has the far end's last word; should it not end by itself, it
  // is ended (KILL: TERM would have it send a cancel to a far end that has gone).
  bool sessionKillArmed = false;
  bool endedBySession = false;
  Clock::time_point sessionKillAt = start;
  bool childDone = false;
  bool reportDone = false;
  int status = 0;
  char buffer[65536];

  while (!childDone || !reportDone) {
    if (gStopSignal != 0 && !stopSent && !childDone) {
      stopSent = true;
      outcome.stopped = NameOf(gStopSignal);
      kill(child, SIGTERM);
      signalled = true;
      killPending = true;
      killAt = Clock::now() + kStopGrace;
    }
    // The report is looked at when lrzsz says something, but at most every kReportEvery: it
    // writes a line for each block, and the pipe holds what comes meanwhile.
    const bool lookAtReport = !reportDone && (childDone || Clock::now() >= reportAt);
    Clock::time_point wakeAt = nextTick;
    // Without the relay to tell when rz has opened a file (Xmodem), the arrivals are looked for
    // a few times a second.
    const bool sweeping = receiving != nullptr && !relayed;
    if (sweeping && nextLink < wakeAt) wakeAt = nextLink;
    if (killPending && killAt < wakeAt) wakeAt = killAt;
    if (sessionKillArmed && !childDone && sessionKillAt < wakeAt) wakeAt = sessionKillAt;
    if (!reportDone && !lookAtReport && reportAt < wakeAt) wakeAt = reportAt;
    const auto left = std::chrono::duration_cast<milliseconds>(wakeAt - Clock::now()).count();
    pollfd waits[4] = {{gWakeRead, POLLIN, 0}, {lookAtReport ? report[0] : -1, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
    if (relayed && !childDone) relay.Want(&waits[2]);
    // Once lrzsz has ended, its report is read to its end, which comes at once (a program it
    // left behind holding it is not waited for).
    const int timeout = childDone ? 200 : (left > 0 ? static_cast<int>(left) + 1 : 0);
    if (poll(waits, 4, timeout) == 0 && childDone) reportDone = true;
    // A stop signal or lrzsz's end has written to the wake pipe.
    const bool woken = waits[0].revents != 0;
    if (woken) DrainWake();
    if (relayed && !childDone) relay.Move(&waits[2]);
    // rz announces the file just offered by the name in its offer.
    if (resumer.Offers().size() != offersSeen) {
      offersSeen = resumer.Offers().size();
      if (offersSeen > 0) reader.ExpectName(resumer.Offers().back().name);
    }
    reader.SetClock(SecondsSince(start));

    // What lrzsz has said; once it has ended, all that is left.
    if (!reportDone && (waits[1].revents != 0 || childDone)) {
      for (;;) {
        const ssize_t got = read(report[0], buffer, sizeof buffer);
        if (got > 0) {
          reader.Take(std::string_view(buffer, static_cast<std::size_t>(got)));
          if (static_cast<std::size_t>(got) == sizeof buffer) continue;
          break;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got == 0 || errno != EAGAIN) reportDone = true;
        break;
      }
      reportAt = Clock::now() + kReportEvery;
      closeEnded();
    }

    // lrzsz's end wakes the loop (SIGCHLD); once a second it is looked for all the same.
    if (!childDone && (woken || Clock::now() >= nextTick) && waitpid(child, &status, WNOHANG) == child)
      childDone = true;
    if (childDone && !reportDone) continue;  // read on to the report's end

    const Clock::time_point now = Clock::now();
    if (sweeping && now >= nextLink) {
      receiving->Sweep();
      while (nextLink <= now) nextLink += kLinkEvery;
    }
    if (!childDone && now >= nextTick) {
      while (nextTick <= now) nextTick += kTick;
      if (ticker.Tick() && outcome.verdict == Verdict::kEnded && !stopSent) {
        outcome.verdict = ticker.Moved() ? Verdict::kStalled : Verdict::kUnanswered;
        kill(child, SIGTERM);
        signalled = true;
        killPending = true;
        killAt = now + kStallGrace;
      }
    }
    if (!childDone && killPending && now >= killAt) {
      kill(child, SIGKILL);
      killPending = false;
    }
    if (relayed && relay.SessionEnded() && !sessionKillArmed) {
      sessionKillArmed = true;
      sessionKillAt = now + kSessionGrace;
    }
    if (!childDone && sessionKillArmed && !endedBySession && !killPending && now >= sessionKillAt) {
      kill(child, SIGKILL);
      signalled = true;
      endedBySession = true;
    }
  }
  close(report[0]);
  if (relayed) relay.Drain();

  reader.SetClock(SecondsSince(start));
  if (receiving != nullptr) {
    receiving->Sweep();
    if (!settings.name0.empty()) ticker.ReadSizeOnDisk();
  }
  reader.Finish();
  closeEnded();
  outcome.report = reader.Summary();
  // sz names a file it sends before it tells its size, which a file declined at once never
  // gets: its size is the file's own, here where sz read it.
  if (receiving == nullptr) {
    for (FileSeen& file : outcome.report.declined) {
      struct stat info {};
      if (file.total <= 0 && stat(file.name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) file.total = info.st_size;
    }
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (WIFSIGNALED(status) && !signalled) outcome.endedBy = NameOfAny(WTERMSIG(status));
  outcome.sessionEnded = relay.SessionEnded();
  outcome.parts.offers = resumer.Offers();
  outcome.parts.resumed = resumer.Resumed();
  outcome.movedAside = resumer.MovedAside();
  outcome.differed = resumer.Differed();
  // Where rz went on from: the first count of that file in its report, the one of its name that
  // came as often before it as it did among the offers.
  for (ResumedPart& part : outcome.parts.resumed) {
    int seen = 0;
    for (const FileSeen& file : outcome.report.announced) {
      if (file.name != part.name || seen++ != part.occurrence) continue;
      if (file.first > 0) part.from = std::min(file.first, part.partBytes);
      break;
    }
  }
  // Ended after the session had, rz had received all there was: it ended well when every file
  // came in whole.
  if (endedBySession && outcome.status == 128 + SIGKILL) {
    bool whole = true;
    for (const FileSeen& file : outcome.report.announced) whole = whole && file.bytes == file.total;
    if (whole) outcome.status = 0;
  }
  outcome.seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
  if (outcome.stopped.empty() && gStopSignal != 0) outcome.stopped = NameOf(gStopSignal);
  return outcome;
}

}  // namespace line
