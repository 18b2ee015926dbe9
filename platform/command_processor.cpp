#include "platform/command_processor.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "platform/files.h"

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
    const char c = tail[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kExtension[i]) return false;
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
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

}  // namespace

CommandPlan PlanCommand(const std::string& text, const char* comspec) {
  CommandPlan plan;
  if (comspec != nullptr) {
    const std::string_view processor = SkipLeadingBlanks(comspec);
    if (!processor.empty()) {
      plan.runs.push_back({std::string(processor), "/C", text});
      return plan;
    }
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

int RunAndWait(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return ErrorNumberForErrno(ENOENT);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const SpawnAttributes attributes;
  const IgnoreInterruptsWhileWaiting ignoring;
  pid_t child = 0;
  const int err = posix_spawnp(&child, args[0], nullptr, attributes.get(), args.data(), environ);
  if (err != 0) return ErrorNumberForSpawn(err, argv.front());
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace platform
