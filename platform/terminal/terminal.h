#pragma once
// The stand-in for the PC's screen and keyboard: the display memory is a TextScreen, shown on
// the terminal; the keyboard buffer is the tty's input queue, decoded into PC keys.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/terminal/key.h"
#include "platform/terminal/text_screen.h"
#include "platform/time/foreground.h"

namespace platform {

class Terminal : public Foreground {
 public:
  // Sends what changed in the screen since the last frame, in one write.
  virtual void Present(TextScreen& screen) = 0;
  // Takes the next key out of the keyboard buffer; never waits.
  virtual bool TakeKey(Key& key) = 0;
  // Hands the terminal to a child program: normal mode, cursor shown at the screen's cursor.
  virtual void BeginChild(TextScreen& screen) = 0;
  // Takes it back: raw again, cursor hidden; what the terminal shows is no longer known. What
  // was typed and the child did not read was the child's, and is dropped.
  virtual void EndChild(TextScreen& screen) = 0;
  // After EndChild: brings the terminal's cursor to the start of a line below what the child
  // wrote (a line end when the child stopped within a line) and puts the screen's cursor there,
  // as far as the screen reaches. False, and nothing done, when there is no terminal to ask.
  virtual bool FindLineBelowChild(TextScreen&) { return false; }
  // Gives the terminal back as it was found (palette, cursor, mode). Idempotent.
  virtual void Close(const TextScreen& screen) = 0;
};

// The terminal in use (the real one at run time, a fake in unit tests).
Terminal& CurrentTerminal();
void SetTerminal(Terminal* terminal);

// Sets up the real terminal on standard input and output: raw mode, the signal handlers that
// restore it, the VGA palette, the hidden cursor; sets the screen's cursor from the terminal's.
// A lone Esc waits escDelayNs for the rest of a key sequence (ESCDELAY, read by the caller);
// term is TERM as the caller read it (null: unset), which tells the Linux console's palette
// sequences from xterm's. Returns null with a reason when standard input or output is not a
// terminal.
std::unique_ptr<Terminal> OpenHostTerminal(TextScreen& screen, std::int64_t escDelayNs, const char* term,
                                           std::string& whyNot);

}  // namespace platform
