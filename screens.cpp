#include "screens.h"

#include "console/console.h"
#include "errors/errors.h"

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

}  // namespace vkar
