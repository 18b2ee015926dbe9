#pragma once
// A program run in a pseudo-terminal whose output is read by libvterm, a real terminal emulator,
// for end-to-end tests: keys go in as a terminal sends them, the screen is read cell by cell.
// Every wait is a wait on a condition with a timeout; nothing here sleeps to synchronise.

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using Milliseconds = std::chrono::milliseconds;
inline constexpr Milliseconds kDefaultTimeout{5000};

struct SessionOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::pair<std::string, std::string>> setEnv;
  std::vector<std::string> unsetEnv;
  std::string workingDirectory;  // empty: the test's own
  int rows = 25;
  int cols = 80;
  // What the terminal showed before the program started (a shell's text), fed to the emulator
  // as bytes; then its cursor is put at cursorRow, cursorCol (0: where the bytes left it).
  std::string shownBefore;
  int cursorRow = 0;
  int cursorCol = 0;
  bool stdinFromDevNull = false;
  bool stdoutToDevNull = false;
  // The terminal's modes as the program finds them; null: the pty's defaults.
  const termios* modes = nullptr;
  // The program stays in the process group of the session leader, which the kernel then counts
  // as orphaned (as for a multiplexer's pane command): a stop signal does not stop it.
  bool orphanedGroup = false;
  // The largest file the program may write (ulimit -f), in bytes; -1: no limit.
  long long fileSizeLimit = -1;
  // The session keeps the terminal's 16 colours as OSC 4 sets them, OSC 104 setting them back
  // to the terminal's defaults (xterm's). With answersPalette it answers OSC 4 queries as xterm
  // does, with paletteAnswerDigits hex digits a component (1 to 4), ended by ST or by BEL;
  // without, it answers none, as libvterm itself does.
  bool answersPalette = false;
  int paletteAnswerDigits = 4;
  bool paletteAnswerBel = false;
};

// The terminal's default colour n (0-15) as "rgb:RRRR/GGGG/BBBB".
std::string DefaultPaletteColour(int index);

struct ScreenCell {
  std::string ch;  // UTF-8; a blank for an empty cell
  int fg = -1;     // PC colour number 0-15; -1 the terminal's default; -2 another colour
  int bg = -1;
  bool blink = false;
  bool bold = false;
};

struct CursorState {
  int row = 0;  // from 1
  int col = 0;
  bool visible = true;
};

struct ExitStatus {
  bool finished = false;  // false: still running when the time ran out
  bool exited = false;
  int code = -1;
  bool signaled = false;
  int signal = 0;
};

class PtySession {
 public:
  explicit PtySession(SessionOptions options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  void SendKeys(std::string_view bytes);
  void Signal(int sig);
  // The emulator and the pty take the new size; the program gets SIGWINCH from the kernel.
  void Resize(int rows, int cols);
  // Bytes shown by the emulator as if someone else had written them to the terminal (a shell
  // while the program is stopped).
  void FeedEmulator(std::string_view bytes);

  // Waits until the condition holds, tested again after every piece of output.
  bool WaitUntil(const std::function<bool()>& condition, Milliseconds timeout = kDefaultTimeout);
  bool WaitForText(int row, int col, std::string_view text, Milliseconds timeout = kDefaultTimeout);
  // Waits until the program has written nothing for quiet.
  bool WaitForQuiet(Milliseconds quiet, Milliseconds timeout = kDefaultTimeout);
  // Waits for the end of the program and of its output.
  ExitStatus WaitExit(Milliseconds timeout = kDefaultTimeout);

  ScreenCell Cell(int row, int col) const;
  // count characters from row, col (UTF-8).
  std::string Text(int row, int col, int count) const;
  std::string RowText(int row) const;
  CursorState Cursor() const;
  // The terminal's colour n (0-15) now, as "rgb:RRRR/GGGG/BBBB".
  std::string PaletteColour(int index) const;
  // Every byte the program wrote, and how many so far.
  std::string RawOutput() const;
  std::size_t OutputSize() const;
  // The pty's modes as the program left them (readable after the end too), and as it found them.
  termios Modes() const;
  const termios& FoundModes() const { return foundModes_; }
  // Stops and continues seen by the parent (SIGTSTP from outside, SIGCONT).
  bool Stopped() const;
  int Stops() const;

 private:
  friend struct SessionCallbacks;
  void ReadOutput();
  // An OSC string the emulator does not know itself (the session's lock held).
  void OnOsc(std::string_view command);
  void WaitForChild();
  ScreenCell CellLocked(int row, int col) const;

  SessionOptions options_;
  int master_ = -1;
  termios foundModes_{};
  int stopPipe_[2] = {-1, -1};
  int reportPipe_[2] = {-1, -1};  // from the job-control stand-in: pid, stops, continues, the end
  pid_t leader_ = -1;
  pid_t pid_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;
  std::string raw_;
  bool cursorVisible_ = true;
  // The 16 colours, 16 bits a component.
  std::array<std::array<unsigned, 3>, 16> palette_{};
  bool outputEnded_ = false;
  bool childEnded_ = false;
  bool stopped_ = false;
  int stops_ = 0;
  int waitStatus_ = 0;
  std::chrono::steady_clock::time_point lastOutput_;

  std::thread reader_;
  std::thread waiter_;
};

// The path of a program built beside the tests.
std::string BuiltProgram(const std::string& buildDir, const std::string& relativePath);

}  // namespace e2e
