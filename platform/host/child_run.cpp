#include "platform/host/child_run.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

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

void PassOnToChild(int sig) {
  const pid_t group = runGroup.exchange(0);
  if (group <= 0) return;
  if (sig == SIGTERM || sig == SIGHUP) {
    kill(-group, sig);
    const int pidfd = runPidfd.load();
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      poll(&ended, 1, kChildEndTimeoutMs);
    }
  }
  SetTerminalForeground(runTerminal.load(), getpgrp());
}

}  // namespace platform
