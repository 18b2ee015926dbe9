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

}  // namespace

void TerminalInput::Read() {
  while (keys_.Room() >= KeyDecoder::kMaxKeysPerStep) {
    if (inputStart_ == inputEnd_) {
      // Asked first, so that the read can never block: after a stop the tty may be back in
      // its normal mode (whole lines, reads that wait) until the next frame sets it up again.
      pollfd fd{fd_, POLLIN, 0};
      const int ready = poll(&fd, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      if ((fd.revents & POLLIN) == 0) {
        if ((fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) HangUp();
        break;
      }
      const ssize_t n = read(fd_, input_.data(), input_.size());
      if (n > 0) {
        inputStart_ = 0;
        inputEnd_ = static_cast<std::size_t>(n);
        readAtNs_ = NowNs();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Nothing from a tty that hung up, or an error: the terminal is gone. (A plain 0 is the
      // end-of-file key typed in the normal mode during a stop: nothing to take.)
      if ((n == 0 && (fd.revents & POLLHUP) != 0) || (n < 0 && errno != EAGAIN)) HangUp();
      break;
    }
    decoder_.Push(input_[inputStart_++], readAtNs_, keys_);
  }
  if (keys_.Room() >= KeyDecoder::kMaxKeysPerStep) decoder_.Expire(NowNs(), keys_);
}

bool TerminalInput::WaitForCursorReport(std::int64_t deadlineNs, int& row, int& col) {
  for (;;) {
    Read();
    if (decoder_.TakeCursorReport(row, col)) return row >= 1 && col >= 1;
    if (keys_.Room() < KeyDecoder::kMaxKeysPerStep) break;
    const std::int64_t now = NowNs();
    if (now >= deadlineNs) break;
    std::int64_t until = deadlineNs;
    if (decoder_.Pending()) until = std::min(until, decoder_.DeadlineNs());
    const timespec timeout = ToTimespec(std::max<std::int64_t>(0, until - now));
    pollfd fd{fd_, POLLIN, 0};
    if (ppoll(&fd, 1, &timeout, nullptr) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
        (fd.revents & POLLIN) == 0)
      HangUp();
  }
  return false;
}

}  // namespace platform
