#include "platform/terminal/terminal_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string>

#include "platform/common/write_all.h"
#include "platform/terminal/escapes.h"
#include "platform/terminal/raw_mode.h"
#include "platform/terminal/render.h"
#include "platform/terminal/signal_handlers.h"
#include "platform/terminal/terminal_input.h"
#include "platform/time/clock.h"

namespace platform {
namespace {

// The standard VGA palette in the terminal's 16 colours, in ANSI order (red is 1, blue is 4;
// colour 3 is the PC's brown, not a dark yellow). xterm-like terminals take OSC 4; the Linux
// console ignores it and has its own, ESC ] P with a hex digit and rrggbb (no terminator), and
// ESC ] R to give its own palette back.
constexpr std::string_view kXtermPaletteLoad =
    "\x1b]4;0;rgb:00/00/00;1;rgb:aa/00/00;2;rgb:00/aa/00;3;rgb:aa/55/00;"
    "4;rgb:00/00/aa;5;rgb:aa/00/aa;6;rgb:00/aa/aa;7;rgb:aa/aa/aa;"
    "8;rgb:55/55/55;9;rgb:ff/55/55;10;rgb:55/ff/55;11;rgb:ff/ff/55;"
    "12;rgb:55/55/ff;13;rgb:ff/55/ff;14;rgb:55/ff/ff;15;rgb:ff/ff/ff\x1b\\";
constexpr std::string_view kLinuxConsolePaletteLoad =
    "\x1b]P0000000\x1b]P1aa0000\x1b]P200aa00\x1b]P3aa5500"
    "\x1b]P40000aa\x1b]P5aa00aa\x1b]P600aaaa\x1b]P7aaaaaa"
    "\x1b]P8555555\x1b]P9ff5555\x1b]Pa55ff55\x1b]Pbffff55"
    "\x1b]Pc5555ff\x1b]Pdff55ff\x1b]Pe55ffff\x1b]Pfffffff";
constexpr std::string_view kLinuxConsolePaletteBack = "\x1b]R";

// Asks an xterm-like terminal for each of its 16 colours, one query apiece (not every terminal
// takes several in one); each answer is ESC ] 4 ; n ; rgb:... ended by BEL or ST.
constexpr std::string_view kXtermPaletteQuery =
    "\x1b]4;0;?\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b]4;3;?\x1b\\"
    "\x1b]4;4;?\x1b\\\x1b]4;5;?\x1b\\\x1b]4;6;?\x1b\\\x1b]4;7;?\x1b\\"
    "\x1b]4;8;?\x1b\\\x1b]4;9;?\x1b\\\x1b]4;10;?\x1b\\\x1b]4;11;?\x1b\\"
    "\x1b]4;12;?\x1b\\\x1b]4;13;?\x1b\\\x1b]4;14;?\x1b\\\x1b]4;15;?\x1b\\";

// What gives an xterm-like terminal its own colours back: the ones it told, exactly as told
// (OSC 4); the ones it did not tell back to its configured defaults (OSC 104 with their numbers).
// A terminal that told none gets a plain OSC 104, all of its colours back to its defaults.
std::string XtermPaletteBack(const PaletteAnswers& answers) {
  std::string told;
  std::string untold;
  for (std::size_t i = 0; i < PaletteAnswers::kColours; ++i) {
    std::string& list = answers.Answered(i) ? told : untold;
    list += ';';
    list += std::to_string(i);
    if (answers.Answered(i)) {
      list += ';';
      list += answers.Text(i);
    }
  }
  if (told.empty()) return "\x1b]104\x1b\\";
  std::string bytes = "\x1b]4" + told + "\x1b\\";
  if (!untold.empty()) bytes += "\x1b]104" + untold + "\x1b\\";
  return bytes;
}

bool terminalInUse = false;

// A few escape sequences put together on the stack.
class SmallBytes {
 public:
  void Add(std::string_view text) {
    for (char c : text)
      if (size_ < bytes_.size()) bytes_[size_++] = c;
  }
  void AddMove(int row, int col) {
    Add(kCsi);
    char move[24];
    const int n = std::snprintf(move, sizeof move, "%d;%dH", row, col);
    if (n > 0) Add({move, static_cast<std::size_t>(n)});
  }
  std::string_view View() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, kMaxRestoreBytes> bytes_{};
  std::size_t size_ = 0;
};

class HostTerminal final : public Terminal {
 public:
  HostTerminal(const HostTerminalOptions& options, TextScreen& screen)
      : options_(options), screen_(&screen), input_(options.inputFd, options.escDelayNs) {}

  ~HostTerminal() override {
    if (open_) Close(*screen_);
    if (wakeFd_ >= 0) close(wakeFd_);
    terminalInUse = false;
  }

  bool Open(std::string& whyNot) {
    if (!SaveTerminalModes(options_.inputFd, options_.outputFd)) {
      whyNot = "cannot read the terminal's modes";
      return false;
    }
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0 || !InstallTerminalSignals()) {
      whyNot = "cannot set up the terminal's wake-ups";
      return false;
    }
    size_ = QuerySize();
    // Until the cursor is known, giving the terminal back leaves the cursor where it is. The
    // console tells no colours, and ESC ] R gives it its own back whatever they were; an
    // xterm-like terminal's palette is left alone until the program's is loaded.
    paletteBack_ = options_.linuxConsole ? std::string(kLinuxConsolePaletteBack) : std::string();
    restoreRow_ = restoreCol_ = 0;
    PrepareGiveBack(0, 0);
    open_ = true;
    if (!TakeOver()) {
      Close(*screen_);
      whyNot = "cannot set the terminal's modes";
      return false;
    }
    PrepareRestore(*screen_);
    return true;
  }

  void Present(TextScreen& screen) override {
    screen_ = &screen;
    TakeUpNotes();
    SendFrame(screen);
  }

  bool TakeKey(Key& key) override {
    // While a child runs, nobody reads the terminal: what is typed is the child's.
    if (inChild_) return false;
    // Continued after a stop, the tty is in the normal mode, where a read waits for a line:
    // raw again first.
    TakeUpNotes();
    return input_.TakeKey(key);
  }

  void Wait(bool watchKeys, std::int64_t deadlineNs) override {
    TakeUpNotes();
    SendFrame(*screen_);
    // The caller has looked for a key just before; nothing is read here, so that the next read
    // takes only the key the caller asks for. A key kept from an answer's wait is there at once.
    if (watchKeys && input_.HasKey() && !inChild_) return;
    std::int64_t until = deadlineNs;
    // Partial input waits for its own time-out (a lone Esc), never in a loop.
    if (watchKeys && input_.Pending()) {
      const std::int64_t escDeadline = input_.DeadlineNs();
      if (until < 0 || escDeadline < until) until = escDeadline;
    }
    pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}, {options_.inputFd, POLLIN, 0}};
    const nfds_t count = watchKeys && !inChild_ ? 3 : 2;
    timespec timeout{};
    timespec* timeoutPointer = nullptr;
    if (until >= 0) {
      timeout = ToTimespec(std::max<std::int64_t>(0, until - NowNs()));
      timeoutPointer = &timeout;
    }
    const int ready = ppoll(fds, count, timeoutPointer, nullptr);
    if (ready < 0) return;  // a signal: the caller tests again what it waits for
    if (fds[0].revents != 0) {
      std::uint64_t wakes = 0;
      [[maybe_unused]] const ssize_t n = read(wakeFd_, &wakes, sizeof wakes);
    }
    if (fds[1].revents != 0) {
      DrainSignalWake();
      // A continue or a resize: everything known is painted again at once.
      TakeUpNotes();
      SendFrame(*screen_);
    }
    if (count == 3) input_.NotePoll(fds[2].revents);
  }

  void Wake() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
  }

  void BeginChild(TextScreen& screen) override {
    screen_ = &screen;
    TakeUpNotes();
    SendFrame(screen);
    // The child writes from the console's cursor, in plain colours, with the cursor shown and
    // the terminal in its normal mode; the palette stays the PC's until the program ends.
    SmallBytes bytes;
    bytes.Add(kPlainColours);
    bytes.Add(kAutowrap);
    bytes.AddMove(std::clamp(screen.cursorRow, 1, size_.rows), std::clamp(screen.cursorCol, 1, size_.cols));
    bytes.Add(kShowCursor);
    Send(bytes.View());
    LeaveRawMode();
    inChild_ = true;
  }

  void EndChild(TextScreen& screen) override {
    screen_ = &screen;
    inChild_ = false;
    // What was typed while the child ran and it left unread was typed at the child, or typed
    // ahead for it: dropped, so that no key meant for the child ends a screen of the program
    // that the user has not seen yet.
    tcflush(options_.inputFd, TCIFLUSH);
    // Whatever the child left on the screen is unknown now: the next frame paints every cell
    // the program knows.
    SetUp();
  }

  bool FindLineBelowChild(TextScreen& screen) override {
    screen_ = &screen;
    int row = 0;
    int col = 0;
    const bool answered = AskCursor(row, col);
    // Not known: a line end makes sure of a fresh line, and the bottom row is where it is when
    // the child's output reached the bottom.
    if (!answered) {
      row = std::min(size_.rows, kScreenRows);
      col = 2;
    }
    if (col != 1) {
      // The terminal's own line end, in its whole height: at the bottom what the child wrote
      // moves up with it, as the child's own line ends did.
      Send("\r\n");
      row = std::min(row + 1, size_.rows);
    }
    screen.cursorRow = std::clamp(row, 1, kScreenRows);
    screen.cursorCol = 1;
    shadow_.cursorRow = row <= kScreenRows ? row : 0;
    shadow_.cursorCol = row <= kScreenRows ? 1 : 0;
    return true;
  }

  void Close(const TextScreen& screen) override {
    if (!open_) return;
    PrepareRestore(screen);
    RestoreTerminal();
    RemoveTerminalSignals();
    open_ = false;
  }

 private:
  // The first set-up, which also learns where the cursor stands and, from an xterm-like
  // terminal, its own colours. They are asked for with the cursor query and before they change:
  // a terminal answers in order, so by the time the cursor's answer is in, the colours' are,
  // and the start waits no longer. A terminal that tells none gets its defaults back at the end.
  bool TakeOver() {
    if (options_.linuxConsole) {
      if (!SetUp()) return false;
      QueryCursor(*screen_);
      return true;
    }
    // Raw first: the answers must not be echoed.
    ArmRestore();
    if (!EnterRawMode()) return false;
    Send(kXtermPaletteQuery);
    QueryCursor(*screen_);
    paletteBack_ = XtermPaletteBack(input_.TakePaletteAnswers());
    restoreRow_ = restoreCol_ = -1;
    PrepareRestore(*screen_);
    // The set-up moves no cursor: where the terminal said it stands, it still does.
    const int knownRow = shadow_.cursorRow;
    const int knownCol = shadow_.cursorCol;
    if (!SetUp()) return false;
    shadow_.cursorRow = knownRow;
    shadow_.cursorCol = knownCol;
    return true;
  }

  // Raw mode, the palette, the hidden cursor and no autowrap; nothing shown is known.
  bool SetUp() {
    // Armed first: a signal between here and the raw mode still finds something to undo.
    ArmRestore();
    const bool raw = EnterRawMode();
    Send(options_.linuxConsole ? kLinuxConsolePaletteLoad : kXtermPaletteLoad);
    // Hidden cursor, and no autowrap: a character in the last column of a narrower terminal
    // must not push the rest of the row onto the next one.
    SmallBytes takeOver;
    takeOver.Add(kHideCursor);
    takeOver.Add(kNoAutowrap);
    Send(takeOver.View());
    size_ = QuerySize();
    shadow_.Forget();
    shadow_.cursorShown = 0;
    return raw;
  }

  void TakeUpNotes() {
    if (TakeResized()) {
      size_ = QuerySize();
      shadow_.Forget();
    }
    if (TakeContinued() && open_ && !inChild_) SetUp();
  }

  void SendFrame(TextScreen& screen) {
    // The give-back follows the frame before it goes out: a signal that comes the moment the
    // frame is on the screen must find the cursor of that frame.
    PrepareRestore(screen);
    frame_.Clear();
    RenderFrame(screen, shadow_, size_, frame_);
    if (frame_.Size() > 0) Send(frame_.View());
  }

  void Send(std::string_view bytes) { WriteAll(options_.outputFd, bytes.data(), bytes.size()); }

  // The give-back bytes place the cursor at the console's cursor; made again when it moves.
  void PrepareRestore(const TextScreen& screen) {
    const int row = std::clamp(screen.cursorRow, 1, size_.rows);
    const int col = std::clamp(screen.cursorCol, 1, size_.cols);
    if (row == restoreRow_ && col == restoreCol_) return;
    restoreRow_ = row;
    restoreCol_ = col;
    PrepareGiveBack(row, col);
  }

  void PrepareGiveBack(int row, int col) {
    // Colours reset, no scroll region, autowrap on; then the terminal's own palette, the cursor
    // move and the cursor shown.
    SmallBytes bytes;
    bytes.Add(kPlainColours);
    bytes.Add(kWholeScrollRegion);
    bytes.Add(kAutowrap);
    bytes.Add(paletteBack_);
    if (row > 0) bytes.AddMove(row, col);
    bytes.Add(kShowCursor);
    PrepareRestoreBytes(bytes.View());
  }

  TerminalSize QuerySize() const {
    winsize ws{};
    if (ioctl(options_.outputFd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
      return TerminalSize{};
    return TerminalSize{ws.ws_row, ws.ws_col};
  }

  // Asks the terminal where its cursor stands (counted from 1, in the terminal's own size).
  // Keys typed meanwhile stay in the keyboard buffer. False when no answer came in time.
  bool AskCursor(int& row, int& col) {
    Send(kCursorQuery);
    if (inChild_) return false;
    return input_.WaitForCursorReport(NowNs() + options_.cursorQueryTimeoutNs, row, col);
  }

  // Sets the screen's cursor from the terminal's; no answer in time means the bottom row that
  // fits, column 1.
  void QueryCursor(TextScreen& screen) {
    int row = 0;
    int col = 0;
    if (AskCursor(row, col)) {
      if (row <= kScreenRows && col <= kScreenCols) {
        shadow_.cursorRow = row;
        shadow_.cursorCol = col;
      }
    } else {
      row = std::min(size_.rows, kScreenRows);
      col = 1;
    }
    screen.cursorRow = std::clamp(row, 1, kScreenRows);
    screen.cursorCol = std::clamp(col, 1, kScreenCols);
  }

  HostTerminalOptions options_;
  TextScreen* screen_;
  TerminalShadow shadow_;
  TerminalSize size_;
  FrameBytes frame_;
  TerminalInput input_;
  int wakeFd_ = -1;
  bool open_ = false;
  bool inChild_ = false;
  int restoreRow_ = 0;
  int restoreCol_ = 0;
  // What gives the terminal its own palette back; empty until the program's palette is loaded.
  std::string paletteBack_;
};

}  // namespace

bool IsLinuxConsole(const char* term) {
  const std::string_view name = term != nullptr ? term : "";
  return name == "linux" || name.starts_with("linux-");
}

bool CanShowScreen(const char* term, std::string& whatIsWrong) {
  constexpr std::string_view kCannot[] = {"dumb", "emacs", "unknown"};
  const std::string_view name = term != nullptr ? term : "";
  if (std::find(std::begin(kCannot), std::end(kCannot), name) == std::end(kCannot)) return true;
  whatIsWrong = "TERM=" + std::string(name) +
                " cannot show the screen; use an xterm-like terminal or the Linux console";
  return false;
}

std::unique_ptr<Terminal> OpenTerminalOn(const HostTerminalOptions& options, TextScreen& screen,
                                         std::string& whyNot) {
  if (!isatty(options.inputFd)) {
    whyNot = "standard input is not a terminal";
    return nullptr;
  }
  if (!isatty(options.outputFd)) {
    whyNot = "standard output is not a terminal";
    return nullptr;
  }
  if (terminalInUse) {
    whyNot = "the terminal is in use already";
    return nullptr;
  }
  terminalInUse = true;
  auto terminal = std::make_unique<HostTerminal>(options, screen);
  if (!terminal->Open(whyNot)) return nullptr;
  return terminal;
}

std::unique_ptr<Terminal> OpenHostTerminal(TextScreen& screen, std::int64_t escDelayNs, const char* term,
                                           std::string& whyNot) {
  HostTerminalOptions options;
  options.escDelayNs = escDelayNs;
  options.linuxConsole = IsLinuxConsole(term);
  return OpenTerminalOn(options, screen, whyNot);
}

}  // namespace platform
