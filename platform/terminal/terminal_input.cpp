#include "platform/terminal/terminal_input.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/terminal/raw_mode.h"
#include "platform/time/clock.h"

namespace platform {
namespace {

// The terminal is gone (the window closed, the line dropped): the program ends as it would
// on SIGHUP, through the handler that gives back what can be given back.
[[noreturn]] void HangUp() {
  raise(SIGHUP);
  // Still here: SIGHUP was blocked by whoever started the program. Nobody is left to type.
  RestoreTerminal();
  std::_Exit(0);
}

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLineFeed = 10;

}  // namespace

bool TerminalInput::ReadByte(std::uint8_t& byte) {
  for (;;) {
    // One byte: the tty cannot give bytes back, so a read never takes more than the key being
    // decoded can use. In raw mode a read returns at once, with nothing when nothing waits.
    const ssize_t n = read(fd_, &byte, 1);
    if (n == 1) {
      // Enter is a CR again, Ctrl-J a line feed (raw mode keeps a line typed ahead a line).
      if (LineEndsSwapped() && (byte == kCr || byte == kLineFeed)) byte = byte == kCr ? kLineFeed : kCr;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing from a tty a poll saw hang up, or an error (a pseudo-terminal whose other side
    // closed): the terminal is gone. A plain 0 is nothing waiting, or the end-of-file key typed
    // in the normal mode during a stop: nothing to take.
    if ((n == 0 && hungUp_) || (n < 0 && errno != EAGAIN)) HangUp();
    return false;
  }
}

void TerminalInput::NotePoll(short revents) {
  if ((revents & kGone) == 0) return;
  if ((revents & POLLIN) == 0) HangUp();
  hungUp_ = true;
}

bool TerminalInput::TakeKey(Key& key) {
  // A sequence whose time-out has passed is decided before a byte after it is read: a lone Esc
  // stays a lone Esc, and the key typed after it stays in the tty.
  decoder_.Expire(NowNs(), keys_);
  while (keys_.Empty()) {
    std::uint8_t byte = 0;
    if (!ReadByte(byte)) {
      decoder_.Expire(NowNs(), keys_);
      break;
    }
    decoder_.Push(byte, NowNs(), keys_);
  }
  return keys_.Pop(key);
}

bool TerminalInput::WaitForCursorReport(std::int64_t deadlineNs, int& row, int& col) {
  for (;;) {
    std::uint8_t byte = 0;
    while (keys_.Room() >= KeyDecoder::kMaxKeysPerStep && ReadByte(byte)) {
      decoder_.Push(byte, NowNs(), keys_);
      if (decoder_.TakeCursorReport(row, col)) return row >= 1 && col >= 1;
    }
    if (keys_.Room() < KeyDecoder::kMaxKeysPerStep) return false;
    decoder_.Expire(NowNs(), keys_);
    const std::int64_t now = NowNs();
    if (now >= deadlineNs) return false;
    std::int64_t until = deadlineNs;
    if (decoder_.Pending()) until = std::min(until, decoder_.DeadlineNs());
    const timespec timeout = ToTimespec(std::max<std::int64_t>(0, until - now));
    pollfd fd{fd_, POLLIN, 0};
    if (ppoll(&fd, 1, &timeout, nullptr) > 0) NotePoll(fd.revents);
  }
}

}  // namespace platform
