#pragma once
// The keyboard side of the real terminal: takes one key at a time out of the tty's input queue,
// decoded, reading no byte past that key; notices that the terminal is gone; waits for the
// terminal's answer to the cursor-position query. The tty's input queue is the keyboard buffer:
// what the program has not asked for stays there, for a child program started next to read.

#include <cstdint>

#include "platform/terminal/key.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/key_queue.h"

namespace platform {

class TerminalInput {
 public:
  TerminalInput(int inputFd, std::int64_t escDelayNs) : fd_(inputFd), decoder_(escDelayNs) {}

  // The next key: one decoded on the way to an answer of the terminal first; otherwise the tty
  // is read a byte at a time until a key is whole, and what the terminal sends that is no key
  // (reports, answers) is dropped on the way. False when no key is whole yet (nothing waiting,
  // or a sequence waiting for its rest until DeadlineNs). Pre: the tty is in raw mode, so that
  // a read never waits. When the terminal has hung up the program ends here, as on SIGHUP.
  bool TakeKey(Key& key);
  bool HasKey() const { return !keys_.Empty(); }
  // A partial sequence waits for its time-out (a lone Esc) at DeadlineNs.
  bool Pending() const { return decoder_.Pending(); }
  std::int64_t DeadlineNs() const { return decoder_.DeadlineNs(); }
  // What a poll of the tty reported (revents). A hang-up ends the program here when nothing is
  // left to read, or at the read that finds nothing after it.
  void NotePoll(short revents);
  // Pre: the cursor-position query has been sent. Reads until the answer comes (counted from 1)
  // or deadlineNs passes, and not a byte past it; keys typed before it are kept for TakeKey.
  // False when no answer came in time, or the kept keys filled the ring first.
  bool WaitForCursorReport(std::int64_t deadlineNs, int& row, int& col);
  // The terminal's answers to palette queries read so far, handed out once.
  PaletteAnswers TakePaletteAnswers() { return decoder_.TakePaletteAnswers(); }

 private:
  // One byte of the tty's input queue; false when none is waiting.
  bool ReadByte(std::uint8_t& byte);

  int fd_;
  KeyDecoder decoder_;
  // Keys decoded and not taken yet: only those read on the way to a terminal's answer, or
  // completed together by one byte (the bytes of a broken-off sequence read again as keys).
  KeyQueue keys_;
  // A poll saw the terminal hang up: a read that finds nothing now means it is gone.
  bool hungUp_ = false;
};

}  // namespace platform
