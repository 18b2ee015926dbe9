// The notice after a transfer: one line on a cleared screen while the hymn plays, until a key;
// then everything is reset and the program starts over from vkar.cnf.

#include <cstdint>
#include <string>

#include "completion/completion.h"
#include "completion/hymn.h"
#include "console/console.h"
#include "console/pc_colours.h"
#include "program/screens.h"
#include "program/working_values.h"
#include "sound/sound.h"

namespace vkar {
namespace {

constexpr std::int16_t kLowWaterMark = 5;

}  // namespace

// A check point between every two steps. Once EnableLowWater has run, the hymn's refill
// (RefillHymn) becomes due whenever the player leaves the queue low, and that can happen during
// any step; it runs only at a check point, so one missing between two steps delays the refill
// and the hymn can fall silent. The check point after ResetAll is harmless: the reset has
// switched the event off.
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

}  // namespace vkar
