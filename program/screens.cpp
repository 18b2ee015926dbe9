#include "program/screens.h"

#include <cstdint>

#include "console/console.h"
#include "console/pc_colours.h"
#include "errors/errors.h"
#include "platform/host/files.h"
#include "sound/sound.h"

namespace vkar {

void RunScreens(EnterScreen enter) {
  ScreenId next = ScreenId::StartUp;
  try {
    for (;;) {
      try {
        next = enter(next);
      } catch (const RaisedError& error) {
        // The failing step is abandoned; the trap takes the error, or nobody does.
        if (!HandOverError(error)) FatalReport();
        next = ScreenId::ErrorTrap;
      }
    }
  } catch (const ProgramEnd&) {
  }
}

std::string WaitForKey() {
  for (;;) {
    EventCheck();
    std::string key = ReadKey();
    if (!key.empty()) return key;
    WaitForKeyOrWake();
  }
}

void EndProgram() {
  WaitSoundDone();
  platform::CloseAllFiles();
  throw ProgramEnd{};
}

void FatalReport() {
  SetColour(kLightGrey, kBlack);
  EndLine();
  WriteText("Error");
  WriteNumber(Errors().errorNumber);
  WriteText(" at pgm-ctr:");
  WriteNumber(static_cast<std::uint32_t>(Errors().programPosition));
  Errors().inTrap = false;
  EndProgram();
}

}  // namespace vkar
