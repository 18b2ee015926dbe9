// V-KAR: the transfer menu. The entry performs the initial reset, sets up the terminal and the
// speaker, and runs the screens until the program ends; the exit code is always 0.

#include <cstdio>
#include <memory>
#include <string>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "screens.h"
#include "sound/sound.h"

int main() {
  platform::ProgramStartNs();
  std::string whyNot;
  std::unique_ptr<platform::Terminal> terminal = platform::OpenHostTerminal(vkar::Screen(), whyNot);
  if (!terminal) {
    std::fprintf(stderr, "vkar: %s\n", whyNot.c_str());
    return 0;
  }
  platform::SetTerminal(terminal.get());
  platform::SetForeground(terminal.get());
  vkar::StartSound();
  vkar::ResetConsole();
  vkar::ResetAll();
  try {
    vkar::RunScreens();
  } catch (...) {
    terminal->Close(vkar::Screen());
    throw;
  }
  // The last frame (a message or report written just before the end) goes out before the
  // terminal is given back.
  vkar::PresentScreen();
  terminal->Close(vkar::Screen());
  vkar::CloseSound();
  platform::SetForeground(nullptr);
  platform::SetTerminal(nullptr);
  return 0;
}
