#include "platform/host/command_processor.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/common/ascii.h"
#include "platform/host/child_run.h"
#include "platform/host/files.h"

extern char** environ;

namespace platform {
namespace {

constexpr const char* kShell = "/bin/sh";
constexpr char kEndOfFileMark = 26;  // Ctrl-Z: DOS text files end at it

// Signals a child must meet at their defaults whatever this program does with them: the two it
// ignores while it waits, those the terminal side catches or ignores, and the job-control ones,
// so that a driver can be interrupted, stopped and resized like any program started from a shell.
constexpr int kChildDefaultSignals[] = {
    SIGINT,  SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGTERM, SIGHUP,  SIGPIPE,
    SIGCHLD, SIGWINCH, SIGALRM, SIGUSR1, SIGUSR2, SIGCONT, SIGURG, SIGXFSZ,
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipLeadingBlanks(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.substr(start);
}

std::string_view TrimBlanks(std::string_view text) {
  text = SkipLeadingBlanks(text);
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return text.substr(0, end);
}

bool EndsWithBatIgnoringCase(std::string_view name) {
  constexpr std::string_view kExtension = ".bat";
  if (name.size() <= kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    if (AsciiLower(tail[i]) != kExtension[i]) return false;
  }
  return true;
}

// The text names a batch file of the current directory: a bare name ending in .bat that is an
// existing regular file.
bool NamesBatchFile(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return false;
  if (!EndsWithBatIgnoringCase(name)) return false;
  const std::string path(name);
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Reads the whole batch file; 0, or the error number.
int ReadBatchFile(const std::string& name, std::string& bytes) {
  InputFile file;
  if (const int error = file.Open(name); error != 0) return error;
  std::uint8_t buffer[4096];
  for (;;) {
    const long count = file.Read(buffer, sizeof buffer);
    if (count < 0) return static_cast<int>(-count);
    if (count == 0) return 0;
    bytes.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
  }
}

// Each line of the batch file, the way the DOS command processor reads one: the line end (CR LF,
// or LF alone) is no part of the command, so a driver never gets "rz\r" for rz; the file ends at
// its last byte or its first Ctrl-Z; empty lines run nothing.
void AddBatchLines(std::string_view bytes, CommandPlan& plan) {
  const std::size_t mark = bytes.find(kEndOfFileMark);
  if (mark != std::string_view::npos) bytes = bytes.substr(0, mark);
  while (!bytes.empty()) {
    const std::size_t lineEnd = bytes.find('\n');
    std::string_view line = bytes.substr(0, lineEnd);
    bytes = lineEnd == std::string_view::npos ? std::string_view() : bytes.substr(lineEnd + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) plan.runs.push_back({kShell, "-c", std::string(line)});
  }
}

// posix_spawnp reports a program that cannot be started by its return value. A missing program
// whose directory is missing too is a missing path, as DOS tells them apart.
int ErrorNumberForSpawn(int err, const std::string& program) {
  if (err == ENOENT && program.find('/') == std::string::npos) return ErrorNumberForErrno(ENOENT);
  return ErrorNumberForPath(err, program);
}

// SIGINT and SIGQUIT belong to the child while it runs (a Ctrl-C stops the driver, not the
// menu), the way a shell's system() waits; the old handling is restored when the wait ends.
class IgnoreInterruptsWhileWaiting {
 public:
  IgnoreInterruptsWhileWaiting() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt_);
    sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  ~IgnoreInterruptsWhileWaiting() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGQUIT, &oldQuit_, nullptr);
  }
  IgnoreInterruptsWhileWaiting(const IgnoreInterruptsWhileWaiting&) = delete;
  IgnoreInterruptsWhileWaiting& operator=(const IgnoreInterruptsWhileWaiting&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

// The child's signal set-up: the signals above at their defaults, nothing blocked.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : kChildDefaultSignals) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    // A process group of its own: what the terminal sends (Ctrl-C, Ctrl-\, Ctrl-Z) reaches the
    // driver and not the program, and a signal can be passed on to everything the driver started.
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The host's path that finds its standard programs, for a run whose PATH was unset.
std::string DefaultPath() {
  char path[256];
  const std::size_t size = confstr(_CS_PATH, path, sizeof path);
  if (size == 0 || size > sizeof path) return "/usr/bin:/bin";
  return path;
}

bool HasName(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=';
}

// The terminal the program has in its foreground, which the child gets while it runs; -1 when
// there is none (no terminal, or the program runs in the background).
int OwnTerminal() {
  if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return -1;
  return STDIN_FILENO;
}

// The child's file actions: its group becomes the terminal's foreground, before it runs.
class SpawnActions {
 public:
  explicit SpawnActions(int terminalFd) {
    posix_spawn_file_actions_init(&actions_);
    if (terminalFd >= 0) posix_spawn_file_actions_addtcsetpgrp_np(&actions_, terminalFd);
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// SIGTERM and SIGHUP wait while the run is being recorded for their handlers, so that they
// never fall between the start and the record and miss the child.
class HoldEndingSignals {
 public:
  HoldEndingSignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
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
  RunOutcome outcome;
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace

std::string SignalName(int signal) {
  if (const char* abbreviation = sigabbrev_np(signal); abbreviation != nullptr)
    return std::string("SIG") + abbreviation;
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  return std::to_string(signal);
}

std::vector<std::string> CommandEnvironment(const char* const* base, const std::string& adapterDirectory,
                                            const std::string& comPort) {
  constexpr std::string_view kPath = "PATH";
  constexpr std::string_view kComPort = "VKAR_COMPORT";
  std::vector<std::string> environment;
  bool pathSeen = false;
  for (const char* const* entry = base; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (HasName(text, kComPort)) continue;
    if (HasName(text, kPath) && !adapterDirectory.empty()) {
      environment.push_back(std::string(text) + ":" + adapterDirectory);
      pathSeen = true;
      continue;
    }
    pathSeen |= HasName(text, kPath);
    environment.emplace_back(text);
  }
  if (!pathSeen && !adapterDirectory.empty())
    environment.push_back(std::string(kPath) + "=" + DefaultPath() + ":" + adapterDirectory);
  environment.push_back(std::string(kComPort) + "=" + comPort);
  return environment;
}

CommandPlan PlanCommand(const std::string& text, const char* comspec, const std::string* writtenBatch) {
  CommandPlan plan;
  if (comspec != nullptr) {
    const std::string_view processor = SkipLeadingBlanks(comspec);
    if (!processor.empty()) {
      plan.runs.push_back({std::string(processor), "/C", text});
      return plan;
    }
  }
  if (writtenBatch != nullptr) {
    AddBatchLines(*writtenBatch, plan);
    return plan;
  }
  const std::string_view name = TrimBlanks(text);
  if (!NamesBatchFile(name)) {
    plan.runs.push_back({kShell, "-c", text});
    return plan;
  }
  std::string bytes;
  plan.errorNumber = ReadBatchFile(std::string(name), bytes);
  if (plan.errorNumber == 0) AddBatchLines(bytes, plan);
  return plan;
}

namespace {

RunOutcome Spawn(const std::vector<std::string>& argv, char* const* environment) {
  if (argv.empty() || argv.front().empty()) return {ErrorNumberForErrno(ENOENT)};
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const SpawnAttributes attributes;
  const int terminalFd = OwnTerminal();
  const SpawnActions actions(terminalFd);
  const IgnoreInterruptsWhileWaiting ignoring;
  pid_t child = 0;
  {
    const HoldEndingSignals holding;
    const int err = posix_spawnp(&child, args[0], actions.get(), attributes.get(), args.data(), environment);
    if (err != 0) {
      // The child may have taken the terminal before its program failed to start.
      SetTerminalForeground(terminalFd, getpgrp());
      return {ErrorNumberForSpawn(err, argv.front())};
    }
    BeginChildRun(child, static_cast<int>(syscall(SYS_pidfd_open, child, 0)), terminalFd);
  }
  return Wait(child, terminalFd);
}

}  // namespace

RunOutcome RunAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<char*> entries;
  entries.reserve(environment.size() + 1);
  for (const std::string& entry : environment) entries.push_back(const_cast<char*>(entry.c_str()));
  entries.push_back(nullptr);
  return Spawn(argv, entries.data());
}

RunOutcome RunAndWait(const std::vector<std::string>& argv) { return Spawn(argv, environ); }

}  // namespace platform
