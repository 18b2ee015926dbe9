#include "platform/terminal/raw_mode.h"

#include <errno.h>
#include <termios.h>

#include <atomic>
#include <cstring>

#include "platform/common/write_all.h"

namespace platform {
namespace {

// Everything a signal handler reads is set up before the handlers are installed, or published
// through the atomics below; the handler itself never waits for anything.
int inputFd = -1;
int outputFd = -1;
termios foundModes{};
std::atomic<bool> haveModes{false};
std::atomic<bool> armed{false};

// Two slots for the restore bytes: the main flow fills the one not in use, then publishes it,
// so a handler that interrupts the filling still finds a whole sequence.
struct RestoreSlot {
  char bytes[kMaxRestoreBytes];
  std::size_t size;
};
RestoreSlot slots[2] = {};
std::atomic<int> activeSlot{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the restore routine must be safe in a signal handler");

}  // namespace

bool SaveTerminalModes(int inFd, int outFd) {
  if (tcgetattr(inFd, &foundModes) != 0) return false;
  inputFd = inFd;
  outputFd = outFd;
  haveModes = true;
  return true;
}

bool EnterRawMode() {
  if (!haveModes) return false;
  termios raw = foundModes;
  // No break to SIGINT, no parity checks, no stripping of the eighth bit (UTF-8 keys), and no
  // XON/XOFF: Ctrl-S and Ctrl-Q are keys.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF);
  // The tty turns the bytes it receives as they arrive, not as they are read: keys typed ahead
  // for a child program wait in the queue as the program's mode turned them. Where the mode as
  // found turns Enter's CR into a line feed, the raw mode does too (and a line feed into a CR,
  // so that the two stay apart), and a line typed ahead ends as the child reads lines.
  if (LineEndsSwapped()) raw.c_iflag |= ICRNL | INLCR;
  // Eight-bit characters.
  raw.c_cflag |= CS8;
  // No echo, bytes as they come rather than lines, and Ctrl-C, Ctrl-\ and Ctrl-Z are plain keys
  // (the PC's keyboard raised no signals). Ctrl-V is a key too.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // read() returns at once with what is there: the program waits in poll(), never in read().
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW rather than TCSAFLUSH: keys typed ahead belong to the keyboard buffer.
  return tcsetattr(inputFd, TCSANOW, &raw) == 0;
}

bool LineEndsSwapped() { return haveModes && (foundModes.c_iflag & ICRNL) != 0; }

bool LeaveRawMode() {
  if (!haveModes.load()) return false;
  return tcsetattr(inputFd, TCSANOW, &foundModes) == 0;
}

void PrepareRestoreBytes(std::string_view bytes) {
  const int next = 1 - activeSlot.load();
  RestoreSlot& slot = slots[next];
  slot.size = bytes.size() < kMaxRestoreBytes ? bytes.size() : kMaxRestoreBytes;
  std::memcpy(slot.bytes, bytes.data(), slot.size);
  activeSlot.store(next);
}

void ArmRestore() { armed = true; }

void RestoreTerminal() {
  if (!armed.exchange(false)) return;
  const int savedErrno = errno;
  const RestoreSlot& slot = slots[activeSlot.load()];
  if (outputFd >= 0) WriteAll(outputFd, slot.bytes, slot.size);
  LeaveRawMode();
  errno = savedErrno;
}

}  // namespace platform
