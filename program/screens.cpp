#include "program/screens.h"

#include <cstdint>

#include "completion/hymn.h"
#include "console/console.h"
#include "console/pc_colours.h"
#include "errors/errors.h"
#include "platform/host/files.h"
#include "program/working_values.h"
#include "sound/sound.h"

namespace vkar {
namespace {

ScreenId Enter(ScreenId screen) {
  switch (screen) {
    case ScreenId::StartUp: return StartUp();
    case ScreenId::MainScreen: return MainScreen();
    case ScreenId::UploadScreen: return UploadScreen();
    case ScreenId::DownloadScreen: return DownloadScreen();
    case ScreenId::MegalinkSend: return MegalinkSend();
    case ScreenId::MegalinkReceive: return MegalinkReceive();
    case ScreenId::ZmodemSend: return ZmodemSend();
    case ScreenId::ZmodemReceive: return ZmodemReceive();
    case ScreenId::XmodemRun: return XmodemRun();
    case ScreenId::CompletionNotice: return CompletionNotice();
    case ScreenId::ErrorTrap: return ErrorTrap();
  }
  return ScreenId::StartUp;
}

}  // namespace

void RunScreens() {
  ScreenId next = ScreenId::StartUp;
  try {
    for (;;) {
      try {
        next = Enter(next);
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

void ResetAll() {
  Values() = WorkingValues{};
  platform::CloseAllFiles();
  RewindHymn();
  Errors() = ErrorState{};
  DisableLowWater();
  ResetMusic();
  // The key that ended the notice's wait is discarded; keys behind it stay in the keyboard buffer.
  DiscardHeldKey();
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
