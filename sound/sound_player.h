#pragma once
// The sound player: what the PC ran at every FastTick while sound was queued. A pure state
// machine over the queue and the low-water event; each tick answers what it did (the pitch it
// sounded, whether it took an entry or stopped), and the shared sound player turns that into
// speaker changes and wake-ups. Most ticks only count down; SkipTicks does many of those at
// once, with the same result as running them one by one.

#include <cstdint>

#include "sound/low_water.h"
#include "sound/note_queue.h"

namespace vkar {

struct PlayerTick {
  bool sounded = false;        // the speaker now sounds `divisor`
  std::uint16_t divisor = 0;
  bool stopped = false;        // the player stopped: the speaker is to be switched off
  bool took = false;           // an entry left the queue (there is room)
  bool lowWater = false;       // the low-water event became pending
  bool clockTick = false;      // a ClockTick is due to the system clock
};

class SoundPlayer {
 public:
  static constexpr std::uint16_t kSilence = 36;  // 33,144 Hz: above hearing

  bool Running() const { return running_; }
  std::uint32_t RemainingFastTicks() const { return remainingFastTicks_; }
  std::uint16_t PendingGapFastTicks() const { return pendingGapFastTicks_; }
  std::uint8_t FastTicksToClockTick() const { return fastTicksToClockTick_; }

  // The speaker goes on at the silence pitch (answered); the first waiting entry starts at the
  // next tick.
  std::uint16_t Start();
  // StopSound: the entry sounding is dropped; the waiting ones stay in the queue.
  void Stop() { running_ = false; }

  // One FastTick. Only while running.
  PlayerTick Tick(NoteQueue& queue, LowWaterEvent& lowWater);

  // Ticks from now to the one at which the current phase ends (1: the next tick).
  std::uint64_t TicksToPhaseEnd() const;
  // Runs `count` ticks, fewer than TicksToPhaseEnd(): they only count down.
  void SkipTicks(std::uint64_t count);

 private:
  bool running_ = false;
  std::uint32_t remainingFastTicks_ = 0;   // left in the phase (sounding part or gap)
  std::uint16_t pendingGapFastTicks_ = 0;  // the gap still to come after the sounding part
  std::uint8_t fastTicksToClockTick_ = 0;  // down to the next ClockTick
};

}  // namespace vkar
