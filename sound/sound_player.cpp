#include "sound/sound_player.h"

namespace vkar {

std::uint16_t SoundPlayer::Start() {
  remaining_ = 1;
  pendingGap_ = 0;
  divider_ = kFastTicksPerClockTick;
  running_ = true;
  return kSilence;
}

PlayerTick SoundPlayer::Tick(NoteQueue& queue, LowWaterEvent& lowWater) {
  PlayerTick result;
  --remaining_;
  if (remaining_ == 0) {
    if (pendingGap_ > 0) {
      remaining_ = pendingGap_;
      pendingGap_ = 0;
      result.sounded = true;
      result.divisor = kSilence;
    } else if (queue.Count() == 0) {
      running_ = false;
      result.stopped = true;
    } else {
      const NoteEntry entry = queue.Take();
      result.took = true;
      result.lowWater = lowWater.Test(queue.Count());
      remaining_ = entry.SoundTime;
      pendingGap_ = entry.GapTime;
      result.sounded = true;
      // A pitch above the speaker's reach (a divisor below 36) sounds as the silence pitch.
      result.divisor = entry.Divisor < kSilence ? kSilence : entry.Divisor;
    }
  }
  --divider_;
  if (divider_ == 0) {
    divider_ = kFastTicksPerClockTick;
    result.clockTick = true;
  }
  return result;
}

// Remaining is unsigned: a phase begun with 0 counts down through the whole 32-bit range
// before it ends, as the PC's counter did.
std::uint64_t SoundPlayer::TicksToPhaseEnd() const {
  return remaining_ == 0 ? (std::uint64_t{1} << 32) : remaining_;
}

void SoundPlayer::SkipTicks(std::uint64_t count) {
  remaining_ = static_cast<std::uint32_t>(remaining_ - count);
  const std::uint64_t step = count % kFastTicksPerClockTick;
  // divider_ counts 32 .. 1; after `step` ticks it is step less, wrapping from 1 back to 32.
  divider_ = static_cast<std::uint8_t>(
      (divider_ + kFastTicksPerClockTick - 1 - step) % kFastTicksPerClockTick + 1);
}

}  // namespace vkar
