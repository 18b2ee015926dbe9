#include "platform/host/subprocess.h"

#include "platform/common/host_names.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/common/ending_signals.h"
#include "platform/common/exit_status.h"
#include "platform/common/write_all.h"
#include "platform/host/child_run.h"
#include "platform/host/files.h"

extern char** environ;

namespace platform {
namespace {


// posix_spawn reports a program that cannot be started by its return value, the look-up on PATH
// by its errno. A missing program whose directory is missing too is a missing path, as DOS tells
// them apart.
int ErrorNumberForSpawn(int err, const std::string& program) {
  if (err == ENOENT && program.find('/') == std::string::npos) return ErrorNumberForErrno(ENOENT);
  return ErrorNumberForPath(err, program);
}

// The child's signal set-up: the signals a child meets at their defaults (those the terminal side
// catches or ignores among them), nothing blocked. Error() is the
// first set-up call's failure (an errno), 0 when every call went well.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    error_ = posix_spawnattr_init(&attr_);
    initialised_ = error_ == 0;
    if (!initialised_) return;
    sigset_t defaults;
    sigemptyset(&defaults);
    ForEachChildDefaultSignal([&](int signal) { sigaddset(&defaults, signal); });
    Check(posix_spawnattr_setsigdefault(&attr_, &defaults));
    sigset_t none;
    sigemptyset(&none);
    Check(posix_spawnattr_setsigmask(&attr_, &none));
    // A process group of its own: what the terminal sends (Ctrl-C, Ctrl-\, Ctrl-Z) reaches the
    // driver and not the program, and a signal can be passed on to everything the driver started.
    Check(posix_spawnattr_setpgroup(&attr_, 0));
    Check(posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
  }
  ~SpawnAttributes() {
    if (initialised_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }
  int Error() const { return error_; }

 private:
  void Check(int err) {
    if (error_ == 0) error_ = err;
  }
  posix_spawnattr_t attr_;
  int error_ = 0;
  bool initialised_ = false;
};


// The terminal the program has in its foreground, which the child gets while it runs; -1 when
// there is none (no terminal, or the program runs in the background).
int OwnTerminal() {
  if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return -1;
  return STDIN_FILENO;
}

// The child's file actions: its group becomes the terminal's foreground, before it runs. Error()
// is the first set-up call's failure (an errno), 0 when every call went well.
class SpawnActions {
 public:
  explicit SpawnActions(int terminalFd) {
    error_ = posix_spawn_file_actions_init(&actions_);
    initialised_ = error_ == 0;
    if (initialised_ && terminalFd >= 0) error_ = posix_spawn_file_actions_addtcsetpgrp_np(&actions_, terminalFd);
  }
  ~SpawnActions() {
    if (initialised_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }
  int Error() const { return error_; }

 private:
  posix_spawn_file_actions_t actions_;
  int error_ = 0;
  bool initialised_ = false;
};

// The signals from outside wait while the run is being recorded for their handlers, so that an
// ending one never falls between the start and the record and misses the child. The faults are
// the program's own and cannot wait.
class HoldEndingSignals {
 public:
  HoldEndingSignals() {
    sigset_t held;
    sigfillset(&held);
    for (const int fault : kFaultSignals) sigdelset(&held, fault);
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
  }
  ~HoldEndingSignals() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  HoldEndingSignals(const HoldEndingSignals&) = delete;
  HoldEndingSignals& operator=(const HoldEndingSignals&) = delete;

 private:
  sigset_t saved_;
};

// The driver was stopped from the terminal (Ctrl-Z): the program stops with it, as the one job
// the user's shell knows, and when continued gives the driver the terminal again and continues it.
void StopWithChild(pid_t child, int terminalFd) {
  SetTerminalForeground(terminalFd, getpgrp());
  raise(SIGTSTP);
  // Continued, or the stop was dropped (an orphaned group): the driver goes on either way.
  SetTerminalForeground(terminalFd, child);
  kill(-child, SIGCONT);
}

// Waits for the child to end, taking part in its stops; the run's record ends before the child
// is reaped, while its process group is still its own.
RunOutcome Wait(pid_t child, int terminalFd) {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WSTOPPED | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (info.si_code != CLD_STOPPED) break;
    // Taken, so that the next wait sees what follows the stop.
    waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED);
    StopWithChild(child, terminalFd);
  }
  EndChildRun();
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  // What the driver left running came to the program when the driver ended; what of it has ended
  // since is reaped, so that no ended process lingers.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  RunOutcome outcome;
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}


// The PATH a run's program is looked up on: its own environment's, else the host's default.
std::string LookupPath(char* const* environment) {
  for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    if (IsEntryOf(*entry, "PATH")) return std::string(*entry + 5);
  }
  return HostDefaultPath();
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Where the program named is, looked up the way a shell looks up a command: a name with a slash
// is the path itself; any other is tried in each directory of path in turn (an empty entry is
// the current directory). Empty when nothing there can be run; err then tells why: ENOENT when
// there is no file of the name, EACCES when there are only files that may not be run.
std::string FindProgram(const std::string& name, std::string_view path, int& err) {
  err = 0;
  if (name.find('/') != std::string::npos) return name;
  err = ENOENT;
  while (true) {
    const std::size_t colon = path.find(':');
    const std::string_view directory = path.substr(0, colon);
    const std::string candidate = directory.empty() ? name : std::string(directory) + "/" + name;
    if (IsExecutableFile(candidate)) {
      err = 0;
      return candidate;
    }
    if (access(candidate.c_str(), F_OK) == 0) err = EACCES;
    if (colon == std::string_view::npos) return {};
    path.remove_prefix(colon + 1);
  }
}

RunOutcome Spawn(const std::vector<std::string>& argv, char* const* environment) {
  if (argv.empty() || argv.front().empty()) return {ErrorNumberForErrno(ENOENT), 0, 0, true};
  int lookupErr = 0;
  const std::string program = FindProgram(argv.front(), LookupPath(environment), lookupErr);
  if (program.empty()) {
    RunOutcome outcome{ErrorNumberForSpawn(lookupErr, argv.front())};
    outcome.notFound = lookupErr == ENOENT;
    return outcome;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  AdoptOrphans();
  const SpawnAttributes attributes;
  const int terminalFd = OwnTerminal();
  const SpawnActions actions(terminalFd);
  // Set-up calls fail only for want of memory or a bad argument: the program is then not started.
  if (const int err = attributes.Error() != 0 ? attributes.Error() : actions.Error(); err != 0)
    return {ErrorNumberForErrno(err)};
  pid_t child = 0;
  {
    const HoldEndingSignals holding;
    const int err = posix_spawn(&child, program.c_str(), actions.get(), attributes.get(), args.data(), environment);
    if (err != 0) {
      // The child may have taken the terminal before its program failed to start.
      SetTerminalForeground(terminalFd, getpgrp());
      return {ErrorNumberForSpawn(err, program)};
    }
    BeginChildRun(child, static_cast<int>(syscall(SYS_pidfd_open, child, 0)), terminalFd);
  }
  return Wait(child, terminalFd);
}

}  // namespace

bool IsEntryOf(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=';
}


RunOutcome RunAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<char*> entries;
  entries.reserve(environment.size() + 1);
  for (const std::string& entry : environment) entries.push_back(const_cast<char*>(entry.c_str()));
  entries.push_back(nullptr);
  return Spawn(argv, entries.data());
}

RunOutcome RunAndWait(const std::vector<std::string>& argv) { return Spawn(argv, environ); }

RunOutcome ReportNotFound(const std::string& program) {
  const std::string line = "vkar: " + program + ": not found on PATH\n";
  WriteAll(STDERR_FILENO, line.data(), line.size());
  RunOutcome outcome;
  outcome.exitStatus = kExitNotStarted;
  return outcome;
}


}  // namespace platform
