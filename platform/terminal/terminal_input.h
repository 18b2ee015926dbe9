#pragma once
// The keyboard side of the real terminal: reads what the tty holds, decodes it into keys and
// keeps them until the program takes them; notices that the terminal is gone; waits for the
// terminal's answer to the cursor-position query. Bytes and keys the program has not taken stay
// here, the keyboard buffer's, across a child program's run.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/terminal/key.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/key_queue.h"

namespace platform {

class TerminalInput {
 public:
  TerminalInput(int inputFd, std::int64_t escDelayNs) : fd_(inputFd), decoder_(escDelayNs) {}

  // Reads what the tty holds, as far as the key ring has room, and decodes it. When the
  // terminal has hung up the program ends here, as on SIGHUP.
  void Read();
  // The oldest key decoded and not yet taken (Read first to see the newest).
  bool TakeKey(Key& key) { return keys_.Pop(key); }
  bool HasKey() const { return !keys_.Empty(); }
  // A partial sequence waits for its time-out (a lone Esc) at DeadlineNs.
  bool Pending() const { return decoder_.Pending(); }
  std::int64_t DeadlineNs() const { return decoder_.DeadlineNs(); }
  // Pre: the cursor-position query has been sent. Reads until the answer comes (counted from 1)
  // or deadlineNs passes; keys typed meanwhile stay in the ring. False when no answer came in
  // time, or the ring filled up first.
  bool WaitForCursorReport(std::int64_t deadlineNs, int& row, int& col);
  // The terminal's answers to palette queries read so far, handed out once.
  PaletteAnswers TakePaletteAnswers() { return decoder_.TakePaletteAnswers(); }

 private:
  int fd_;
  KeyDecoder decoder_;
  KeyQueue keys_;
  // Bytes read from the tty and not decoded yet (the ring was full): still the keyboard's.
  std::array<std::uint8_t, 256> input_{};
  std::size_t inputStart_ = 0;
  std::size_t inputEnd_ = 0;
  std::int64_t readAtNs_ = 0;
};

}  // namespace platform
