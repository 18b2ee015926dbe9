#include "pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/common/ascii.h"
#include "platform/common/exit_status.h"

extern char** environ;

namespace e2e {

// The emulator's calls back into the session; the session's lock is held (they come from
// inside vterm_input_write).
struct SessionCallbacks {
  // The emulator's answers to the program's queries (the cursor position above all) go back to
  // the program as a terminal's would.
  static void Reply(const char* bytes, std::size_t size, void* user) {
    auto* session = static_cast<PtySession*>(user);
    while (size > 0) {
      const ssize_t n = write(session->master_, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  static int Osc(const char* command, std::size_t size, void* user) {
    static_cast<PtySession*>(user)->OnOsc(std::string_view(command, size));
    return 1;
  }
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<PtySession*>(user)->cursorVisible_ = value->boolean != 0;
    return 1;
  }
};

namespace {

const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,                          // damage
    nullptr,                          // moverect
    nullptr,                          // movecursor
    &SessionCallbacks::TermProp,      // settermprop
    nullptr,                          // bell
    nullptr,                          // resize
    nullptr,                          // sb_pushline
    nullptr,                          // sb_popline
};

const VTermParserCallbacks kFallbacks = {
    nullptr,                // text
    nullptr,                // control
    nullptr,                // escape
    nullptr,                // csi
    &SessionCallbacks::Osc, // osc
    nullptr,                // dcs
    nullptr,                // resize
};

// xterm's default 16 colours, 8 bits a component.
constexpr unsigned kDefaultPalette[16] = {
    0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
    0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};

std::array<unsigned, 3> DefaultColour(int index) {
  const unsigned rgb = kDefaultPalette[index];
  return {((rgb >> 16) & 0xFF) * 0x101, ((rgb >> 8) & 0xFF) * 0x101, (rgb & 0xFF) * 0x101};
}

std::string ColourText(const std::array<unsigned, 3>& colour, int digits) {
  const unsigned top = (1u << (4 * digits)) - 1;
  std::string text = "rgb:";
  for (int i = 0; i < 3; ++i) {
    char part[8];
    std::snprintf(part, sizeof part, "%s%0*x", i == 0 ? "" : "/", digits, (colour[i] * top + 32767) / 65535);
    text += part;
  }
  return text;
}

// "rgb:" and three components of 1 to 4 hex digits, scaled to 16 bits as xterm does.
bool ParseColour(std::string_view text, std::array<unsigned, 3>& colour) {
  if (!text.starts_with("rgb:")) return false;
  text.remove_prefix(4);
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? text.find('/') : text.size();
    if (end == std::string_view::npos || end == 0 || end > 4) return false;
    unsigned value = 0;
    for (char c : text.substr(0, end)) {
      const int digit = platform::HexDigitValue(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    const unsigned top = (1u << (4 * end)) - 1;
    colour[i] = value * 65535 / top;
    text.remove_prefix(i < 2 ? end + 1 : end);
  }
  return true;
}

// The ;-separated fields of an OSC string.
std::vector<std::string_view> Fields(std::string_view command) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t semicolon = command.find(';');
    fields.push_back(command.substr(0, semicolon));
    if (semicolon == std::string_view::npos) return fields;
    command.remove_prefix(semicolon + 1);
  }
}

// A colour number 0-15, or -1.
int ColourIndex(std::string_view field) {
  if (field.empty() || field.size() > 2) return -1;
  int n = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n < 16 ? n : -1;
}

}  // namespace

std::string DefaultPaletteColour(int index) { return ColourText(DefaultColour(index), 4); }

void PtySession::OnOsc(std::string_view command) {
  const std::vector<std::string_view> fields = Fields(command);
  if (fields[0] == "104") {
    if (fields.size() == 1)
      for (int n = 0; n < 16; ++n) palette_[n] = DefaultColour(n);
    for (std::size_t i = 1; i < fields.size(); ++i)
      if (const int n = ColourIndex(fields[i]); n >= 0) palette_[n] = DefaultColour(n);
    return;
  }
  if (fields[0] != "4") return;
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
    const int n = ColourIndex(fields[i]);
    if (n < 0) continue;
    if (fields[i + 1] == "?") {
      if (!options_.answersPalette) continue;
      const std::string answer = "\x1b]4;" + std::to_string(n) + ";" +
                                 ColourText(palette_[n], options_.paletteAnswerDigits) +
                                 (options_.paletteAnswerBel ? "\x07" : "\x1b\\");
      SessionCallbacks::Reply(answer.data(), answer.size(), this);
      continue;
    }
    std::array<unsigned, 3> colour{};
    if (ParseColour(fields[i + 1], colour)) palette_[n] = colour;
  }
}

std::string PtySession::PaletteColour(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ColourText(palette_[index], 4);
}

namespace {

// libvterm numbers the 16 colours the ANSI way (1 red, 4 blue); the tests speak PC colours.
constexpr int kAnsiToPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

int PcColour(const VTermColor& colour, bool isDefault) {
  if (isDefault) return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx < 16 ? kAnsiToPc[colour.indexed.idx] : -2;
  return -2;
}

void AppendUtf8(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int CountCharacters(std::string_view text) {
  int n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// A directory of the test process's own, made the first time it is asked for and removed with
// what is in it when the process ends.
class OwnDirectory {
 public:
  explicit OwnDirectory(const std::string& stem)
      : path_((std::filesystem::temp_directory_path() / (stem + std::to_string(getpid()))).string()) {
    std::error_code ignored;
    std::filesystem::create_directory(path_, ignored);
  }
  ~OwnDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Whether the test removes or sets name itself, or has it in its own environment.
bool Chosen(const SessionOptions& options, const std::string& name) {
  return std::getenv(name.c_str()) != nullptr ||
         std::find(options.unsetEnv.begin(), options.unsetEnv.end(), name) != options.unsetEnv.end() ||
         std::any_of(options.setEnv.begin(), options.setEnv.end(),
                     [&](const auto& setting) { return setting.first == name; });
}

// The child's environment: the test's own, less what is removed, plus what is set.
std::vector<std::string> ChildEnvironment(const SessionOptions& options) {
  auto removed = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const auto& n : options.unsetEnv)
      if (n == name) return true;
    for (const auto& [n, v] : options.setEnv)
      if (n == name) return true;
    return name == "TERM";
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!removed(*e)) env.emplace_back(*e);
  // TERM is the emulator's own unless the test sets it, or asks for none.
  bool haveTerm = std::find(options.unsetEnv.begin(), options.unsetEnv.end(), "TERM") != options.unsetEnv.end();
  for (const auto& [n, v] : options.setEnv) {
    env.push_back(n + "=" + v);
    haveTerm = haveTerm || n == "TERM";
  }
  if (!haveTerm) env.emplace_back("TERM=xterm-256color");
  // The drivers' transfer log never goes into the home of whoever runs the tests: without an
  // XDG_STATE_HOME of the test's own (ctest gives one in the build tree), or one the test sets
  // or removes, it is in the temporary directory.
  if (!Chosen(options, "XDG_STATE_HOME"))
    env.emplace_back("XDG_STATE_HOME=" + (std::filesystem::temp_directory_path() / "vkar-e2e-state").string());
  // The port's lock files of a test's drivers are in a directory of the test process's own,
  // shared by its sessions: every loopback line's link is named local, and tests run at once,
  // of this checkout or another, took each other's port as LCK..local in the machine's
  // /run/lock. A test that sets VKAR_LOCK_DIR or removes it has the one it chose.
  if (!Chosen(options, "VKAR_LOCK_DIR")) {
    static const OwnDirectory locks("vkar-e2e-locks-");
    env.emplace_back("VKAR_LOCK_DIR=" + locks.Path());
  }
  return env;
}

// Ends a child forked from the test, at once: no exit handlers of the test process run in it
// (a thread sanitizer's would report the test's threads, which the child never had, as leaked).
[[noreturn]] void EndForkedChild(int code) {
  syscall(SYS_exit_group, code);
  __builtin_unreachable();
}

// What the job-control stand-in tells the session.
struct Report {
  char kind;  // 'P' the program's pid, 'S' stopped, 'C' continued, 'E' ended (value: wait status)
  int value;
};

void WriteReport(int fd, char kind, int value) {
  const Report report{kind, value};
  [[maybe_unused]] const ssize_t n = write(fd, &report, sizeof report);
}

bool ReadReport(int fd, Report& report) {
  for (;;) {
    const ssize_t n = read(fd, &report, sizeof report);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof report);
  }
}

// The session leader on the pty plays the user's shell: the program runs in a process group of
// its own in the foreground, as under a job-control shell. (A session leader's own group is
// orphaned, and there the kernel drops a stop signal: SIGTSTP would do nothing; orphanedGroup
// keeps the program in it for that case.) It reports the program's stops, continues and end.
// Runs between fork and exec: system calls only.
[[noreturn]] void RunJobControl(const SessionOptions& options, char** argv, char** envp, int reportFd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const pid_t program = fork();
  if (program < 0) EndForkedChild(platform::kExitNotStarted);
  if (program == 0) {
    if (!options.orphanedGroup) {
      setpgid(0, 0);
      // Taking the foreground from the background needs SIGTTOU out of the way.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(STDERR_FILENO, getpid());
      signal(SIGTTOU, SIG_DFL);
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.fileSizeLimit >= 0) {
      const rlimit fileSize{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &fileSize);
    }
    if (options.stdinFromDevNull) {
      const int fd = open("/dev/null", O_RDONLY);
      dup2(fd, 0);
    }
    if (options.stdoutToDevNull) {
      const int fd = open("/dev/null", O_WRONLY);
      dup2(fd, 1);
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) EndForkedChild(126);
    execve(argv[0], argv, envp);
    EndForkedChild(platform::kExitNotStarted);
  }
  if (!options.orphanedGroup) setpgid(program, program);
  WriteReport(reportFd, 'P', program);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(program, &status, WUNTRACED | WCONTINUED);
    if (r < 0) {
      if (errno == EINTR) continue;
      EndForkedChild(0);
    }
    if (WIFSTOPPED(status)) {
      WriteReport(reportFd, 'S', 0);
    } else if (WIFCONTINUED(status)) {
      WriteReport(reportFd, 'C', 0);
    } else {
      WriteReport(reportFd, 'E', status);
      EndForkedChild(0);
    }
  }
}

}  // namespace

PtySession::PtySession(SessionOptions options) : options_(std::move(options)) {
  vterm_ = vterm_new(options_.rows, options_.cols);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &SessionCallbacks::Reply, this);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &kFallbacks, this);
  for (int n = 0; n < 16; ++n) palette_[n] = DefaultColour(n);
  vterm_screen_reset(screen_, 1);
  if (!options_.shownBefore.empty())
    vterm_input_write(vterm_, options_.shownBefore.data(), options_.shownBefore.size());
  if (options_.cursorRow > 0) {
    char move[32];
    const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", options_.cursorRow,
                                options_.cursorCol > 0 ? options_.cursorCol : 1);
    vterm_input_write(vterm_, move, static_cast<std::size_t>(n));
  }
  lastOutput_ = std::chrono::steady_clock::now();

  // Everything the child needs is made before the fork: after it, only exec-safe calls.
  std::vector<std::string> env = ChildEnvironment(options_);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : options_.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (options_.argv.empty()) return;

  if (pipe2(stopPipe_, O_CLOEXEC) != 0 || pipe2(reportPipe_, O_CLOEXEC) != 0) return;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options_.rows);
  ws.ws_col = static_cast<unsigned short>(options_.cols);
  // The pty is opened first, so that its modes as the program finds them are known for certain.
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, options_.modes, &ws) != 0) return;
  tcgetattr(slave, &foundModes_);
  const pid_t leader = fork();
  if (leader < 0) {
    close(slave);
    return;
  }
  if (leader == 0) {
    close(master_);
    if (login_tty(slave) != 0) EndForkedChild(platform::kExitNotStarted);
    RunJobControl(options_, argv.data(), envp.data(), reportPipe_[1]);
  }
  close(slave);
  leader_ = leader;
  close(reportPipe_[1]);
  reportPipe_[1] = -1;
  Report first{};
  if (!ReadReport(reportPipe_[0], first) || first.kind != 'P') return;
  pid_ = first.value;
  reader_ = std::thread([this] { ReadOutput(); });
  waiter_ = std::thread([this] { WaitForChild(); });
}

PtySession::~PtySession() {
  if (pid_ > 0) {
    bool ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended = childEnded_;
    }
    if (!ended) kill(pid_, SIGKILL);
  }
  if (waiter_.joinable()) waiter_.join();
  if (leader_ > 0) {
    kill(leader_, SIGKILL);  // gone already unless the program never started
    while (waitpid(leader_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (stopPipe_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(stopPipe_[1], &byte, 1);
  }
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) close(master_);
  for (int fd : {stopPipe_[0], stopPipe_[1], reportPipe_[0], reportPipe_[1]})
    if (fd >= 0) close(fd);
  vterm_free(vterm_);
}

void PtySession::ReadOutput() {
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (n <= 0) {
      // EIO: every holder of the pty's other side has closed it, the output is complete.
      outputEnded_ = true;
      changed_.notify_all();
      break;
    }
    raw_.append(buffer, static_cast<std::size_t>(n));
    vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
    ++generation_;
    lastOutput_ = std::chrono::steady_clock::now();
    changed_.notify_all();
  }
}

void PtySession::WaitForChild() {
  Report report{};
  for (;;) {
    const bool got = ReadReport(reportPipe_[0], report);
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    if (!got) {
      // The stand-in is gone without a word: shown as exit code 255, which the programs under
      // test never use.
      childEnded_ = true;
      waitStatus_ = 255 << 8;
      changed_.notify_all();
      break;
    }
    if (report.kind == 'S') {
      stopped_ = true;
      ++stops_;
    } else if (report.kind == 'C') {
      stopped_ = false;
    } else if (report.kind == 'E') {
      childEnded_ = true;
      waitStatus_ = report.value;
      changed_.notify_all();
      break;
    }
    changed_.notify_all();
  }
}

void PtySession::SendKeys(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtySession::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

void PtySession::Resize(int rows, int cols) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    vterm_set_size(vterm_, rows, cols);
    options_.rows = rows;
    options_.cols = cols;
  }
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtySession::FeedEmulator(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  ++generation_;
  changed_.notify_all();
}

bool PtySession::WaitUntil(const std::function<bool()>& condition, Milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen = generation_;
    }
    if (condition()) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    const bool moved = changed_.wait_until(lock, deadline, [&] { return generation_ != seen || outputEnded_; });
    if (!moved) {
      lock.unlock();
      return condition();
    }
    if (outputEnded_ && generation_ == seen) {
      lock.unlock();
      return condition();  // nothing more will come
    }
  }
}

bool PtySession::WaitForText(int row, int col, std::string_view text, Milliseconds timeout) {
  const int count = CountCharacters(text);
  return WaitUntil([&] { return Text(row, col, count) == text; }, timeout);
}

bool PtySession::WaitForQuiet(Milliseconds quiet, Milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto quietAt = lastOutput_ + quiet;
    const auto now = std::chrono::steady_clock::now();
    if (now >= quietAt) return true;
    if (now >= deadline) return false;
    changed_.wait_until(lock, std::min(quietAt, deadline));
  }
}

ExitStatus PtySession::WaitExit(Milliseconds timeout) {
  ExitStatus result;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return childEnded_ && outputEnded_; })) return result;
  result.finished = true;
  if (WIFEXITED(waitStatus_)) {
    result.exited = true;
    result.code = WEXITSTATUS(waitStatus_);
  } else if (WIFSIGNALED(waitStatus_)) {
    result.signaled = true;
    result.signal = WTERMSIG(waitStatus_);
  }
  return result;
}

ScreenCell PtySession::CellLocked(int row, int col) const {
  ScreenCell cell;
  VTermScreenCell vc{};
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &vc)) return cell;
  if (vc.chars[0] == 0) {
    cell.ch.push_back(' ');
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i] != 0; ++i) AppendUtf8(vc.chars[i], cell.ch);
  }
  cell.fg = PcColour(vc.fg, VTERM_COLOR_IS_DEFAULT_FG(&vc.fg));
  cell.bg = PcColour(vc.bg, VTERM_COLOR_IS_DEFAULT_BG(&vc.bg));
  cell.blink = vc.attrs.blink != 0;
  cell.bold = vc.attrs.bold != 0;
  return cell;
}

ScreenCell PtySession::Cell(int row, int col) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CellLocked(row, col);
}

std::string PtySession::Text(int row, int col, int count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  for (int c = col; c < col + count && c <= options_.cols; ++c) text += CellLocked(row, c).ch;
  return text;
}

std::string PtySession::RowText(int row) const { return Text(row, 1, options_.cols); }

CursorState PtySession::Cursor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return CursorState{pos.row + 1, pos.col + 1, cursorVisible_};
}

std::string PtySession::RawOutput() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_;
}

std::size_t PtySession::OutputSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_.size();
}

termios PtySession::Modes() const {
  termios modes{};
  tcgetattr(master_, &modes);
  return modes;
}

bool PtySession::Stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

int PtySession::Stops() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stops_;
}

std::string BuiltProgram(const std::string& buildDir, const std::string& relativePath) {
  return buildDir + "/" + relativePath;
}

}  // namespace e2e
