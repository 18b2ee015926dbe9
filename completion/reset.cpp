// ResetAll: the program as it was at its start, before the restart reads vkar.cnf again. What
// stays is the screen as it stands, the keys typed ahead and the notes still queued.

#include "completion/completion.h"
#include "completion/hymn.h"
#include "console/console.h"
#include "errors/errors.h"
#include "platform/host/files.h"
#include "program/working_values.h"
#include "sound/sound.h"

namespace vkar {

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
