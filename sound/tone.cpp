// The tone and the beep: each becomes one entry of the note queue and returns at once; the
// player sounds it while the foreground goes on.

#include <cmath>

#include "errors/error_numbers.h"
#include "errors/errors.h"
#include "platform/time/tick_grid.h"
#include "sound/shared_sound_player.h"
#include "sound/sound.h"

namespace vkar {
namespace {

constexpr double kLongestTone = 67'108'864.0;  // 2^26 ClockTicks
constexpr int kLowestFrequency = 37;

}  // namespace

void Tone(int frequencyHz, double durationClockTicks) {
  // Written so that a duration that is no number at all is out of range too.
  if (!(durationClockTicks >= 0.0 && durationClockTicks <= kLongestTone)) {
    RaiseError(kOutOfRange, Position::Tone);
  }
  if (durationClockTicks == 0.0) {
    // The way to silence the sound: the frequency is not looked at.
    SharedSoundPlayer& sound = CurrentSoundPlayer();
    if (sound.Running()) sound.StopSound();
    return;
  }
  if (frequencyHz < kLowestFrequency) RaiseError(kOutOfRange, Position::Tone);
  NoteEntry entry;
  entry.divisor = static_cast<std::uint16_t>(platform::kTimerHz / frequencyHz);
  // Rounded to the nearest, halves to even as the PC's arithmetic rounds; a tone never
  // queues 0 FastTicks.
  const auto fastTicks = static_cast<std::uint32_t>(std::nearbyint(
      durationClockTicks * static_cast<double>(platform::kFastTicksPerClockTick)));
  entry.soundTimeFastTicks = fastTicks == 0 ? 1 : fastTicks;
  entry.gapTimeFastTicks = 0;
  CurrentSoundPlayer().QueueEntry(entry);
}

// 799.7 Hz for 4.5 ClockTicks; no bell character, no failure.
void Beep() { CurrentSoundPlayer().QueueEntry(NoteEntry{1492, 144, 0}); }

}  // namespace vkar
