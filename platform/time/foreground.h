#pragma once
// The one way the foreground flow blocks. Every wait of the program (key loops, the pause, a full
// note queue, the end of foreground music, the wait for the sound at the end) comes here, so
// that a frame is always sent before waiting and nothing ever spins.

#include <cstdint>

namespace platform {

class Foreground {
 public:
  virtual ~Foreground() = default;

  // Sends the frame, then blocks until the sound side has called Wake() since the
  // previous Wait, or (when watchKeys) a key may be waiting, or the CLOCK_MONOTONIC deadline in
  // nanoseconds passes (-1: no deadline). It may also return early for its own reasons (a
  // repaint, a signal), so callers always re-test what they wait for.
  virtual void Wait(bool watchKeys, std::int64_t deadlineNs) = 0;

  // Called from the sound player's thread (never from a signal handler) when the low-water event
  // became pending, the queue got room, or the player stopped.
  virtual void Wake() = 0;
};

// The Foreground in use: the terminal's at run time, a fake in unit tests.
Foreground& CurrentForeground();
void SetForeground(Foreground* foreground);

}  // namespace platform
