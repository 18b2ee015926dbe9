#pragma once
// Receiving by Zmodem: rz on a pseudo-terminal of this program's, which passes every byte between
// it and the serial line both ways as it comes, and sees the session end there. Plain sz ends
// with "OO" once the receiver has answered its ZFIN, and then empties its line's output queue:
// on a pseudo-terminal (socat, a virtual machine's console) the two bytes are lost, and rz waits
// for them some 30 s. Once the far end's ZFIN has passed and rz has answered it with its own, the
// session has ended: the relay hands rz the "OO" itself, and rz ends at once, as it would have
// with the far end's.
//
// Every file the far end offers (its ZFILE) is handed to the relay's watcher before the last byte
// of the offer goes on to rz: what the watcher puts in rz's directory is there before rz opens
// the file (part_resume.h).

#include <poll.h>

#include <functional>
#include <string>

#include "drivers/line/zmodem_file.h"
#include "drivers/line/zmodem_fin.h"

namespace line {

class LineRelay {
 public:
  using OfferWatcher = std::function<void(const ZfileOffer&)>;
  // lineFd: the serial line, raw; it is non-blocking while the relay lasts. watcher, when given,
  // is handed each file offered.
  explicit LineRelay(int lineFd, OfferWatcher watcher = {});
  ~LineRelay();
  LineRelay(const LineRelay&) = delete;
  LineRelay& operator=(const LineRelay&) = delete;

  // Makes the pseudo-terminal, raw, at the line's speed. Returns its program side, for rz's
  // standard input and output; -1 when it cannot be made.
  int Open();
  // Once the program has started: its side is its own.
  void CloseProgramSide();
  // What to wait for, in waits[0] (the line) and waits[1] (the program's side).
  void Want(pollfd waits[2]) const;
  // Passes on what there is, after the wait for what Want asked.
  void Move(const pollfd waits[2]);
  // The program has ended: what it wrote last goes on to the line, for at most a second.
  void Drain();
  // Whether the far end has ended the session and the program has answered it.
  bool SessionEnded() const { return sessionEnded_; }

 private:
  void FromLine(bool hungUp);
  void FromProgram(bool hungUp);

  int line_;
  int lineFlags_ = -1;     // the line's file status flags before, given back at the end
  int master_ = -1;        // this program's side of the pseudo-terminal
  int programSide_ = -1;
  bool lineGone_ = false;
  bool programGone_ = false;
  std::string toProgram_;  // bytes from the line not yet passed on
  std::string toLine_;     // bytes from the program not yet passed on
  OfferWatcher watcher_;
  ZfileFinder offers_;     // in what the far end sends
  ZfinFinder farFin_;      // in what the far end sends
  ZfinFinder answerFin_;   // in what the program sends once the far end's has passed
  bool sessionEnded_ = false;
};

}  // namespace line
