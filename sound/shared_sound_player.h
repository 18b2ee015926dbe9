#pragma once
// What the foreground and the player share: the note queue, the player's state and the
// low-water event, behind one short critical section. The player's ticks come from a tick
// source (the real thread, or virtual time in tests) and its changes go to a speaker.
//
// Every foreground step first catches the player up to the present tick, so what it sees (Count,
// the phase under way, whether the player still runs) is exactly what a tick-by-tick run would
// show at that moment, however late the tick thread happens to be. Every foreground wait blocks
// in CurrentForeground().Wait, with the next moment at which its answer can change as deadline;
// the player wakes it earlier when it takes an entry, stops, or makes the low-water event pending.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/audio/speaker.h"
#include "platform/time/tick_source.h"
#include "sound/low_water.h"
#include "sound/note_queue.h"
#include "sound/sound_player.h"

namespace vkar {

class SharedSoundPlayer final : public platform::TickHandler {
 public:
  // Binds itself to `ticks`; both must outlive it.
  SharedSoundPlayer(platform::TickSource& ticks, platform::Speaker& speaker);
  SharedSoundPlayer(const SharedSoundPlayer&) = delete;
  SharedSoundPlayer& operator=(const SharedSoundPlayer&) = delete;

  // Appends an entry, waiting while 32 are waiting; starts the player if it is stopped.
  void QueueEntry(const NoteEntry& entry);
  // Silences the player at once; the waiting entries stay.
  void StopSound();
  bool Running();
  // Waits while the player runs, then leaves the speaker off. With a speaker that is not heard
  // (silence) it does not wait: the player stops at once.
  void WaitSoundDone();
  // The end of foreground music: waits until nothing is waiting and the phase under way has at
  // most 10 FastTicks left, or the player has stopped.
  void WaitMusicNearlyDone();

  void ArmLowWater(std::int16_t n, LowWaterHandler handler);
  void EnableLowWater();
  void DisableLowWater();
  // A check point: one test when nothing is pending; otherwise at most one handler run.
  void EventCheck();

  // The time-of-day count (ClockTicks on the grid) and the moment ClockTick n begins.
  std::int64_t ClockTickNow();
  std::int64_t ClockTickStartNs(std::int64_t clockTick);

  void SetSpeaker(platform::Speaker& speaker);

  // The player's side: runs the ticks up to `tick`.
  std::int64_t RunTicks(std::int64_t tick) override;

  // The shared state as of the present, for tests and measurements.
  struct View {
    int count = 0;
    bool running = false;
    std::uint32_t remainingFastTicks = 0;
    std::uint16_t pendingGapFastTicks = 0;
    std::uint8_t fastTicksToClockTick = 0;
    LowWaterEvent lowWater;
    std::int64_t tick = 0;  // the present FastTick
  };
  View Look();

 private:
  std::int64_t PresentTick();
  // With mutex_ held. Answers whether the foreground is to be woken.
  bool AdvanceTo(std::int64_t tick);
  void CatchUp() { AdvanceTo(PresentTick()); }
  // With `lock` held on mutex_: lets go of it while the foreground waits up to the deadline,
  // then takes it again and catches up.
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::int64_t deadlineNs);
  void StartPlayer();
  // With mutex_ held: the player stops where it stands and the tick source sleeps.
  void StopPlayer();
  void Sound(std::int64_t tick, std::uint16_t divisor);
  void SwitchOff(std::int64_t tick);
  void PublishSummary() { summary_.store(lowWater_.summary, std::memory_order_release); }
  std::int64_t PhaseEndNs();  // the moment the phase under way ends

  std::mutex mutex_;
  platform::TickSource& ticks_;
  platform::Speaker* speaker_;
  bool speakerOn_ = false;
  NoteQueue queue_;
  SoundPlayer player_;
  LowWaterEvent lowWater_;
  std::int64_t lastTick_ = 0;  // the player has run every tick up to this one
  std::atomic<bool> summary_{false};
};

}  // namespace vkar
