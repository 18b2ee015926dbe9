#include "platform/signal_handlers.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/raw_mode.h"

namespace platform {
namespace {

// The signals after which the program is gone: the terminal goes back first.
constexpr int kEnding[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kNoting[] = {SIGCONT, SIGWINCH};

int wakePipe[2] = {-1, -1};
std::atomic<bool> continued{false};
std::atomic<bool> resized{false};

struct sigaction previousEnding[sizeof kEnding / sizeof kEnding[0]];
struct sigaction previousNoting[sizeof kNoting / sizeof kNoting[0]];
struct sigaction previousStop;
bool installed = false;

bool IsAsynchronous(int sig) { return sig == SIGTERM || sig == SIGHUP || sig == SIGINT || sig == SIGQUIT; }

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
  RestoreTerminal();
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
  // Continued. The SIGCONT handler has left its note; the main flow sets the terminal up.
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

}  // namespace

bool InstallTerminalSignals() {
  if (installed) return true;
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // One ending at a time: a second ending signal waits until the first has done its work.
  for (int sig : kEnding) sigaddset(&action.sa_mask, sig);
  action.sa_handler = OnEnding;
  for (std::size_t i = 0; i < sizeof kEnding / sizeof kEnding[0]; ++i) {
    sigaction(kEnding[i], &action, &previousEnding[i]);
    // A signal the caller chose to ignore (nohup, a job started in the background by a script)
    // stays ignored; only the faults are always caught.
    if (previousEnding[i].sa_handler == SIG_IGN && IsAsynchronous(kEnding[i]))
      sigaction(kEnding[i], &previousEnding[i], nullptr);
  }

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
  for (std::size_t i = 0; i < sizeof kEnding / sizeof kEnding[0]; ++i)
    sigaction(kEnding[i], &previousEnding[i], nullptr);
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
