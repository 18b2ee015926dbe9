#pragma once
// The real terminal on a pair of file descriptors (standard input and output at run time; a
// pseudo-terminal in tests).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal.h"

namespace platform {

struct HostTerminalOptions {
  int inputFd = 0;
  int outputFd = 1;
  std::int64_t escDelayNs = kDefaultEscDelayNs;
  // The Linux console, which has its own palette sequences.
  bool linuxConsole = false;
  // How long the terminal may take to say where its cursor is.
  std::int64_t cursorQueryTimeoutNs = 200'000'000;
};

// True for the Linux console's TERM names: linux and its variants (linux-16color, ...).
bool IsLinuxConsole(const char* term);

// False, with the one line that says so, for a TERM that names a terminal which cannot move its
// cursor or show colours: dumb, emacs (an editor's shell buffer) and unknown. Unset or empty is
// taken as an xterm-like terminal.
bool CanShowScreen(const char* term, std::string& whatIsWrong);

// Takes over the terminal: raw mode, the signal handlers, the palette, the hidden cursor; sets
// the screen's cursor from the terminal's. One at a time. Null with a reason when inputFd or
// outputFd is no terminal.
std::unique_ptr<Terminal> OpenTerminalOn(const HostTerminalOptions& options, TextScreen& screen,
                                         std::string& whyNot);

}  // namespace platform
