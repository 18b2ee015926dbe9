// The pause: counts changes of the time-of-day count, passing a check point before each, and
// blocks between them until the next ClockTick begins.

#include <cmath>
#include <cstdint>

#include "errors/error_numbers.h"
#include "errors/errors.h"
#include "platform/time/foreground.h"
#include "platform/time/tick_grid.h"
#include "sound/shared_sound_player.h"
#include "sound/sound.h"

namespace vkar {
namespace {

constexpr double kLongestPause = 86'400.0;       // a day

// Blocks until the time-of-day count is no longer `from`.
void WaitForClockTickChange(SharedSoundPlayer& sound, std::int64_t from) {
  while (sound.ClockTickNow() == from) {
    platform::CurrentForeground().Wait(false, sound.ClockTickStartNs(from + 1));
  }
}

}  // namespace

void Pause(double seconds) {
  if (!(seconds >= 0.0 && seconds <= kLongestPause)) RaiseError(kOutOfRange, Position::Pause);
  // Halves round to even, as the PC's arithmetic rounds.
  auto ticks = static_cast<std::uint32_t>(std::nearbyint(seconds * platform::kClockTicksPerSecond));
  SharedSoundPlayer& sound = CurrentSoundPlayer();
  for (;;) {
    EventCheck();
    if (ticks == 0) return;
    // The first change may come at once: a pause of N ticks lasts between N - 1 and N.
    WaitForClockTickChange(sound, sound.ClockTickNow());
    --ticks;
    if (ticks == 0) return;
  }
}

}  // namespace vkar
