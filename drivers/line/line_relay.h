#pragma once
// Receiving by Zmodem: rz on a socket pair of this program's, which passes every byte between it
// and the serial line both ways as it comes, and sees the session end there. A socket, not a
// pseudo-terminal: no terminal's line discipline for every byte to pass through twice, and rz
// needs none (its terminal settings fail on a socket, and it goes on). Plain sz ends with "OO"
// once the receiver has answered its ZFIN, and then empties its line's output queue: on a
// pseudo-terminal (socat, a virtual machine's console) the two bytes are lost, and rz waits for
// them some 30 s. Once the far end's ZFIN has passed and rz has answered it with its own, the
// session has ended: the relay hands rz the "OO" itself, and rz ends at once, as it would have
// with the far end's.
//
// Every file the far end offers (its ZFILE) is handed to the relay's watcher before the last byte
// of the offer goes on to rz: what the watcher puts in rz's directory is there before rz opens
// the file (part_resume.h). The watcher may first want the CRC-32 of the offered file's first
// bytes: the relay asks the far end for it (Zmodem's ZCRC, as a receiver asks), holding the offer
// back from rz until the far end answers, at most two seconds, and takes the answer out of what
// rz gets. An answer later than that (a slow link) is taken out all the same, until the far end
// sends a header of another kind: rz, which never asked, would end the receive at it. The file
// then comes from its start.

#include <poll.h>

#include <chrono>
#include <string>
#include <string_view>

#include "drivers/zmodem/offer_watcher.h"
#include "drivers/zmodem/zmodem_file.h"
#include "drivers/zmodem/zmodem_fin.h"

namespace line {

class LineRelay {
 public:
  // lineFd: the serial line, raw; it is non-blocking while the relay lasts. watcher, when given,
  // is handed each file offered; answerWait bounds the wait for the far end's CRC.
  explicit LineRelay(int lineFd, OfferWatcher* watcher = nullptr,
                     std::chrono::milliseconds answerWait = std::chrono::seconds(2));
  ~LineRelay();
  LineRelay(const LineRelay&) = delete;
  LineRelay& operator=(const LineRelay&) = delete;

  // Makes the socket pair. Returns its program side, for rz's standard input and output; -1
  // when it cannot be made.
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
  // readable: the wait said the side has something to read (or has gone).
  void FromLine(bool readable, bool hungUp);
  void FromProgram(bool readable);
  void Hold(std::string_view bytes);
  void GiveUpWaiting();
  void Release(const std::string& bytes);

  int line_;
  int lineFlags_ = -1;     // the line's file status flags before, given back at the end
  int master_ = -1;        // this program's side of the socket pair
  int programSide_ = -1;
  bool lineGone_ = false;
  bool programGone_ = false;
  std::string toProgram_;  // bytes from the line not yet passed on
  std::string toLine_;     // bytes from the program not yet passed on
  OfferWatcher* watcher_;
  std::chrono::milliseconds answerWait_;
  ZfileFinder offers_;     // in what the far end sends
  // Waiting for the far end's CRC: the offer held back from rz, what came since, the answer's
  // finder and the time the wait ends.
  bool holding_ = false;
  std::string held_;
  std::string during_;
  ZfileFinder answer_;
  std::chrono::steady_clock::time_point holdUntil_;
  // After the wait was given up: the far end's late answer taken out of what rz gets.
  LateAnswerFilter late_;
  ZfinFinder farFin_;      // in what the far end sends
  ZfinFinder answerFin_;   // in what the program sends once the far end's has passed
  bool sessionEnded_ = false;
};

}  // namespace line
