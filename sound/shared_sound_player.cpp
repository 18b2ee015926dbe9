#include "sound/shared_sound_player.h"

#include "platform/time/foreground.h"
#include "platform/time/tick_grid.h"

namespace vkar {

SharedSoundPlayer::SharedSoundPlayer(platform::TickSource& ticks, platform::Speaker& speaker)
    : ticks_(ticks), speaker_(&speaker) {
  lastTick_ = PresentTick();
  ticks_.Bind(this);
}

std::int64_t SharedSoundPlayer::PresentTick() {
  return platform::FastTickAt(ticks_.NowNs(), ticks_.OriginNs());
}

std::int64_t SharedSoundPlayer::PhaseEndNs() {
  const auto end = lastTick_ + static_cast<std::int64_t>(player_.TicksToPhaseEnd());
  return platform::FastTickDeadlineNs(end, ticks_.OriginNs());
}

// Ticks at which the phase only counts down are run in one step; the tick that ends a phase,
// and the last tick asked for, run one by one, so the outcome is the tick-by-tick one.
bool SharedSoundPlayer::AdvanceTo(std::int64_t tick) {
  bool wake = false;
  while (player_.Running() && lastTick_ < tick) {
    const std::uint64_t toPhaseEnd = player_.TicksToPhaseEnd() - 1;
    const auto toLast = static_cast<std::uint64_t>(tick - lastTick_ - 1);
    const std::uint64_t countdownTicks = toPhaseEnd < toLast ? toPhaseEnd : toLast;
    if (countdownTicks > 0) {
      player_.SkipTicks(countdownTicks);
      lastTick_ += static_cast<std::int64_t>(countdownTicks);
      continue;
    }
    const PlayerTick step = player_.Tick(queue_, lowWater_);
    ++lastTick_;
    // The ClockTick it passes on needs no work here: the time of day is read from the clock.
    if (step.sounded) Sound(lastTick_, step.divisor);
    if (step.stopped) SwitchOff(lastTick_);
    if (step.lowWater) PublishSummary();
    wake = wake || step.took || step.stopped || step.lowWater;
  }
  return wake;
}

std::int64_t SharedSoundPlayer::RunTicks(std::int64_t tick) {
  bool wake = false;
  std::int64_t next = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake = AdvanceTo(tick);
    if (player_.Running()) next = lastTick_ + static_cast<std::int64_t>(player_.TicksToPhaseEnd());
  }
  if (wake) platform::CurrentForeground().Wake();
  return next;
}

void SharedSoundPlayer::WaitUntil(std::unique_lock<std::mutex>& lock, std::int64_t deadlineNs) {
  lock.unlock();
  platform::CurrentForeground().Wait(false, deadlineNs);
  lock.lock();
  CatchUp();
}

void SharedSoundPlayer::Sound(std::int64_t tick, std::uint16_t divisor) {
  speakerOn_ = true;
  speaker_->Change(platform::SpeakerChange{tick, divisor, true});
}

void SharedSoundPlayer::SwitchOff(std::int64_t tick) {
  if (!speakerOn_) return;
  speakerOn_ = false;
  speaker_->Change(platform::SpeakerChange{tick, 0, false});
}

// The speaker goes on at the silence pitch now; the first waiting entry starts at the next tick.
void SharedSoundPlayer::StartPlayer() {
  const std::int64_t tick = PresentTick();
  lastTick_ = tick;
  Sound(tick, player_.Start());
  ticks_.Schedule(tick + 1);
}

void SharedSoundPlayer::QueueEntry(const NoteEntry& entry) {
  std::unique_lock<std::mutex> lock(mutex_);
  CatchUp();
  while (queue_.Full()) {
    // 32 entries left waiting by StopSound would never drain: the player is started for them.
    if (!player_.Running()) StartPlayer();
    WaitUntil(lock, PhaseEndNs());
  }
  queue_.Append(entry);
  if (!player_.Running()) StartPlayer();
}

void SharedSoundPlayer::StopSound() {
  std::lock_guard<std::mutex> lock(mutex_);
  CatchUp();
  if (!player_.Running()) return;
  StopPlayer();
  SwitchOff(PresentTick());
}

void SharedSoundPlayer::StopPlayer() {
  player_.Stop();
  ticks_.Schedule(-1);
}

bool SharedSoundPlayer::Running() {
  std::lock_guard<std::mutex> lock(mutex_);
  CatchUp();
  return player_.Running();
}

void SharedSoundPlayer::WaitSoundDone() {
  std::unique_lock<std::mutex> lock(mutex_);
  CatchUp();
  // Notes that nobody can hear are not waited for: the player stops where it stands.
  if (!speaker_->Heard() && player_.Running()) StopPlayer();
  while (player_.Running()) {
    WaitUntil(lock, PhaseEndNs());
  }
  SwitchOff(PresentTick());
}

void SharedSoundPlayer::WaitMusicNearlyDone() {
  constexpr std::uint64_t kNearlyDone = 10;
  std::unique_lock<std::mutex> lock(mutex_);
  CatchUp();
  while (player_.Running()) {
    const std::uint64_t left = player_.TicksToPhaseEnd();
    if (queue_.Count() == 0 && left <= kNearlyDone) break;
    // Nothing the answer depends on changes before the phase ends, or, with the queue empty,
    // before the phase is down to its last 10 ticks.
    const std::uint64_t wait = queue_.Count() == 0 ? left - kNearlyDone : left;
    WaitUntil(lock, platform::FastTickDeadlineNs(lastTick_ + static_cast<std::int64_t>(wait),
                                                 ticks_.OriginNs()));
  }
}

void SharedSoundPlayer::ArmLowWater(std::int16_t n, LowWaterHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  lowWater_.Arm(n, handler);
  PublishSummary();
}

void SharedSoundPlayer::EnableLowWater() {
  std::lock_guard<std::mutex> lock(mutex_);
  lowWater_.Enable();
  PublishSummary();
}

void SharedSoundPlayer::DisableLowWater() {
  std::lock_guard<std::mutex> lock(mutex_);
  lowWater_.Disable();
  PublishSummary();
}

void SharedSoundPlayer::EventCheck() {
  if (!summary_.load(std::memory_order_acquire)) return;
  LowWaterHandler handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = lowWater_.BeginService();
    PublishSummary();
  }
  if (handler == nullptr) return;
  // In the foreground, to its end; it may queue music and wait for room. An error raised in it
  // leaves the event held, switched off until the reset.
  handler();
  std::lock_guard<std::mutex> lock(mutex_);
  lowWater_.EndService();
  PublishSummary();
}

std::int64_t SharedSoundPlayer::ClockTickNow() {
  return platform::ClockTickAt(ticks_.NowNs(), ticks_.OriginNs());
}

std::int64_t SharedSoundPlayer::ClockTickStartNs(std::int64_t clockTick) {
  return platform::ClockTickDeadlineNs(clockTick, ticks_.OriginNs());
}

void SharedSoundPlayer::SetSpeaker(platform::Speaker& speaker) {
  std::lock_guard<std::mutex> lock(mutex_);
  speaker_ = &speaker;
}

SharedSoundPlayer::View SharedSoundPlayer::Look() {
  std::lock_guard<std::mutex> lock(mutex_);
  CatchUp();
  View view;
  view.count = queue_.Count();
  view.running = player_.Running();
  view.remainingFastTicks = player_.RemainingFastTicks();
  view.pendingGapFastTicks = player_.PendingGapFastTicks();
  view.fastTicksToClockTick = player_.FastTicksToClockTick();
  view.lowWater = lowWater_;
  view.tick = PresentTick();
  return view;
}

}  // namespace vkar
