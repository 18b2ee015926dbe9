#include "platform/host/child_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>

#include "platform/common/ending_signals.h"

namespace platform {
namespace {

// Set by the main flow, read by the handlers; 0 and -1 when no run is in progress.
std::atomic<pid_t> runGroup{0};
std::atomic<int> runPidfd{-1};
std::atomic<int> runTerminal{-1};

}  // namespace

// From the background a change of the foreground is only allowed with SIGTTOU out of the way:
// it is blocked for the call.
void SetTerminalForeground(int terminalFd, pid_t group) {
  if (terminalFd < 0) return;
  sigset_t ttou;
  sigset_t saved;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &saved);
  tcsetpgrp(terminalFd, group);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void AdoptOrphans() {
  static const bool adopted = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  static_cast<void>(adopted);
}

void BeginChildRun(pid_t group, int pidfd, int terminalFd) {
  runPidfd = pidfd;
  runTerminal = terminalFd;
  runGroup = group;
}

// The foreground first: a handler that comes in between still finds the run, whose first
// process has ended but is not reaped, so that its group is still its own.
void EndChildRun() {
  SetTerminalForeground(runTerminal.load(), getpgrp());
  runGroup = 0;
  runTerminal = -1;
  const int pidfd = runPidfd.exchange(-1);
  if (pidfd >= 0) close(pidfd);
}

namespace {

// A fault of the program's own, which cannot be passed on as it is: the driver gets SIGTERM.
bool IsFault(int sig) {
  for (const int fault : kFaultSignals)
    if (sig == fault) return true;
  return false;
}

long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Waits until no process of the group is left, or the time is up; true when none is. A process
// that has ended but is not reaped still counts as one of its group: the group's first process is
// the program's own child, and what it started comes to the program when it ends (the program is
// their subreaper), so the program reaps them all here.
bool WaitForGroupToEnd(pid_t group, int pidfd, int timeoutMs) {
  constexpr int kStepMs = 10;
  const long deadline = NowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    while (waitpid(-group, &status, WNOHANG) > 0) {
    }
    if (kill(-group, 0) != 0 && errno == ESRCH) return true;
    const long left = deadline - NowMs();
    if (left <= 0) return false;
    // The first process's end wakes the wait at once; what it started is looked at step by step.
    pollfd ended{pidfd, POLLIN, 0};
    poll(&ended, pidfd >= 0 ? 1 : 0, static_cast<int>(left < kStepMs ? left : kStepMs));
  }
}

}  // namespace

void PassOnToChild(int sig) {
  const pid_t group = runGroup.exchange(0);
  if (group <= 0) return;
  const int savedErrno = errno;
  // The driver and everything it started get the signal (a fault of the program's own is an
  // ending for them, not a fault); a driver stopped meanwhile is continued so that it can act
  // on it. What is still there after the grace is killed: nothing runs on in a terminal that
  // nobody watches any more.
  kill(-group, IsFault(sig) ? SIGTERM : sig);
  kill(-group, SIGCONT);
  const int pidfd = runPidfd.load();
  if (!WaitForGroupToEnd(group, pidfd, kChildEndTimeoutMs)) {
    kill(-group, SIGKILL);
    WaitForGroupToEnd(group, pidfd, kChildKillTimeoutMs);
  }
  SetTerminalForeground(runTerminal.load(), getpgrp());
  errno = savedErrno;
}

}  // namespace platform
