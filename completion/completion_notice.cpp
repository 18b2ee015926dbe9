// The notice after a transfer: one line on a cleared screen while the hymn plays, until a key;
// then everything is reset and the program starts over from vkar.cnf.

#include <string>

#include "completion/hymn.h"
#include "console/console.h"
#include "errors/errors.h"
#include "platform/host/files.h"
#include "screens.h"
#include "sound/sound.h"
#include "working_values.h"

namespace vkar {
namespace {

constexpr int kWhite = 15;
constexpr std::int16_t kLowWaterMark = 5;

}  // namespace

ScreenId CompletionNotice() {
  WorkingValues& v = Values();
  EventCheck();
  ClearScreen();
  EventCheck();
  v.hymnPiece = TakeNextPiece();
  EventCheck();
  PlayMusic(std::string(kHymnPrefix) + v.hymnPiece);
  EventCheck();
  v.pieceCount = 1;
  EventCheck();
  ArmLowWater(kLowWaterMark, RefillHymn);
  EventCheck();
  EnableLowWater();
  EventCheck();
  SetColour(kWhite);
  EventCheck();
  WriteText("TRANSFER COMPLETE -- PRESS ANY KEY (OR ENJOY 'A MIGHTY FORTRESS')");
  EndLine();
  EventCheck();
  while (!KeyWaiting()) {
    EventCheck();
    WaitForKeyOrWake();
  }
  EventCheck();
  ResetAll();
  EventCheck();
  return ScreenId::StartUp;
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

}  // namespace vkar
