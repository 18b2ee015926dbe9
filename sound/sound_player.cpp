#include "sound/sound_player.h"

#include "platform/time/tick_grid.h"

namespace vkar {
namespace {

// What the divider counts down from, in its own 8-bit type.
constexpr auto kFastTicksPerClockTick = static_cast<std::uint8_t>(platform::kFastTicksPerClockTick);

}  // namespace

std::uint16_t SoundPlayer::Start() {
  remainingFastTicks_ = 1;
  pendingGapFastTicks_ = 0;
  fastTicksToClockTick_ = kFastTicksPerClockTick;
  running_ = true;
  return kSilence;
}

PlayerTick SoundPlayer::Tick(NoteQueue& queue, LowWaterEvent& lowWater) {
  PlayerTick result;
  --remainingFastTicks_;
  if (remainingFastTicks_ == 0) {
    if (pendingGapFastTicks_ > 0) {
      remainingFastTicks_ = pendingGapFastTicks_;
      pendingGapFastTicks_ = 0;
      result.sounded = true;
      result.divisor = kSilence;
    } else if (queue.Count() == 0) {
      running_ = false;
      result.stopped = true;
    } else {
      const NoteEntry entry = queue.Take();
      result.took = true;
      result.lowWater = lowWater.Test(queue.Count());
      remainingFastTicks_ = entry.soundTimeFastTicks;
      pendingGapFastTicks_ = entry.gapTimeFastTicks;
      result.sounded = true;
      // A pitch above the speaker's reach (a divisor below 36) sounds as the silence pitch.
      result.divisor = entry.divisor < kSilence ? kSilence : entry.divisor;
    }
  }
  --fastTicksToClockTick_;
  if (fastTicksToClockTick_ == 0) {
    fastTicksToClockTick_ = kFastTicksPerClockTick;
    result.clockTick = true;
  }
  return result;
}

// Remaining is unsigned: a phase begun with 0 counts down through the whole 32-bit range
// before it ends, as the PC's counter did.
std::uint64_t SoundPlayer::TicksToPhaseEnd() const {
  return remainingFastTicks_ == 0 ? (std::uint64_t{1} << 32) : remainingFastTicks_;
}

void SoundPlayer::SkipTicks(std::uint64_t count) {
  remainingFastTicks_ = static_cast<std::uint32_t>(remainingFastTicks_ - count);
  const std::uint64_t step = count % kFastTicksPerClockTick;
  // fastTicksToClockTick_ counts 32 .. 1; after `step` ticks it is step less, wrapping from 1
  // back to 32.
  fastTicksToClockTick_ = static_cast<std::uint8_t>(
      (fastTicksToClockTick_ + kFastTicksPerClockTick - 1 - step) % kFastTicksPerClockTick + 1);
}

}  // namespace vkar
