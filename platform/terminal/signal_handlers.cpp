#include "platform/terminal/signal_handlers.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/common/ending_signals.h"
#include "platform/common/signal_stack.h"
#include "platform/host/child_run.h"
#include "platform/host/files.h"
#include "platform/terminal/raw_mode.h"

namespace platform {
namespace {

// The signals only noted for the main flow: continued, resized.
constexpr int kNoting[] = {SIGCONT, SIGWINCH};

int wakePipe[2] = {-1, -1};
std::atomic<bool> continued{false};
std::atomic<bool> resized{false};

// Each ending signal's handling as found, by its number.
struct sigaction previousEnding[NSIG];
struct sigaction previousNoting[sizeof kNoting / sizeof kNoting[0]];
struct sigaction previousStop;
struct sigaction previousFileSize;
bool installed = false;

void Unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void Poke() {
  const char byte = 1;
  // The pipe is non-blocking: when it is full the main flow has a wake-up waiting already.
  [[maybe_unused]] const ssize_t n = write(wakePipe[1], &byte, 1);
}

void OnEnding(int sig) {
  // A driver running in the terminal goes with the program; the terminal comes back first; a
  // command file half made goes too.
  PassOnToChild(sig);
  RestoreTerminal();
  RemoveUnfinishedFile();
  // Die of the signal as the program would have without this handler: the caller (a shell, a
  // test) sees the real cause.
  signal(sig, SIG_DFL);
  Unblock(sig);
  raise(sig);
  // A fault signal comes back here only if it was raised by someone else; the faulting
  // instruction, run again, now ends the program.
}

void InstallStop();

void OnStop(int) {
  const int savedErrno = errno;
  RestoreTerminal();
  signal(SIGTSTP, SIG_DFL);
  // SIGTSTP is blocked inside its own handler: unblocked, the raise stops the process at once.
  Unblock(SIGTSTP);
  raise(SIGTSTP);
  // Continued, or never stopped: in an orphaned process group (the program as a session leader,
  // a multiplexer's pane command) the kernel drops the stop and no SIGCONT will ever come.
  // Either way the terminal is the program's again: the main flow sets it up and repaints.
  continued = true;
  Poke();
  InstallStop();
  errno = savedErrno;
}

void OnNoting(int sig) {
  const int savedErrno = errno;
  if (sig == SIGCONT) continued = true;
  if (sig == SIGWINCH) resized = true;
  Poke();
  errno = savedErrno;
}

void InstallStop() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

// The signals after which the program is gone, every one whose default action ends the
// process (the terminal goes back first), each with the slot that keeps its handling as found.
// The faults are raised by the program itself and always caught; the other endings are the ones
// a driver is told too.
template <typename Visit>
void ForEachEnding(Visit visit) {
  for (const int sig : kFaultSignals) visit(sig, previousEnding[sig], true);
  ForEachEndingSignal([&](int sig) { visit(sig, previousEnding[sig], false); });
}

}  // namespace

bool InstallTerminalSignals() {
  if (installed) return true;
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  // The ending handlers run on a stack of their own (the sound's threads get theirs as they
  // start): a fault on an exhausted stack still gives the terminal back.
  GiveThreadSignalStack();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // One ending at a time: a second ending signal waits until the first has done its work.
  ForEachEnding([&](int sig, struct sigaction&, bool) { sigaddset(&action.sa_mask, sig); });
  action.sa_handler = OnEnding;
  action.sa_flags = SA_ONSTACK;
  ForEachEnding([&](int sig, struct sigaction& previous, bool fault) {
    sigaction(sig, &action, &previous);
    // A signal the caller chose to ignore (nohup, a job started in the background by a script)
    // stays ignored; only the faults are always caught.
    if (previous.sa_handler == SIG_IGN && !fault) sigaction(sig, &previous, nullptr);
  });

  // A write past the file-size limit (ulimit -f) fails with EFBIG and is trapped as the full
  // disk it is, instead of ending the program.
  struct sigaction ignore {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previousFileSize);

  struct sigaction noting {};
  sigemptyset(&noting.sa_mask);
  noting.sa_handler = OnNoting;
  noting.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < sizeof kNoting / sizeof kNoting[0]; ++i)
    sigaction(kNoting[i], &noting, &previousNoting[i]);

  sigaction(SIGTSTP, nullptr, &previousStop);
  InstallStop();
  installed = true;
  return true;
}

void RemoveTerminalSignals() {
  if (!installed) return;
  ForEachEnding([](int sig, struct sigaction& previous, bool) { sigaction(sig, &previous, nullptr); });
  sigaction(SIGXFSZ, &previousFileSize, nullptr);
  for (std::size_t i = 0; i < sizeof kNoting / sizeof kNoting[0]; ++i)
    sigaction(kNoting[i], &previousNoting[i], nullptr);
  sigaction(SIGTSTP, &previousStop, nullptr);
  close(wakePipe[0]);
  close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
  installed = false;
}

int SignalWakeFd() { return wakePipe[0]; }

void DrainSignalWake() {
  char bytes[64];
  while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

bool TakeContinued() { return continued.exchange(false); }
bool TakeResized() { return resized.exchange(false); }

}  // namespace platform
