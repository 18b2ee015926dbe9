#pragma once
// For tests: the program's sound on virtual time. The player is driven tick by tick (or as the
// real thread drives it), the foreground's waits move the virtual time on, and the speaker
// records every change it is given.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/audio/speaker.h"
#include "platform/testing/virtual_ticks.h"
#include "platform/time/foreground.h"
#include "platform/time/tick_grid.h"
#include "sound/music.h"
#include "sound/shared_sound_player.h"
#include "sound/sound.h"

namespace platform {

// Two changes are the same when they sound the same: the divisor of a switch-off means nothing.
inline bool operator==(const SpeakerChange& a, const SpeakerChange& b) {
  return a.tick == b.tick && a.on == b.on && (!a.on || a.divisor == b.divisor);
}

inline void PrintTo(const SpeakerChange& change, std::ostream* out) {
  *out << change.tick;
  if (change.on) {
    *out << " " << change.divisor;
  } else {
    *out << " off";
  }
}

}  // namespace platform

namespace vkar {

class RecordingSpeaker final : public platform::Speaker {
 public:
  void Change(const platform::SpeakerChange& change) override { changes.push_back(change); }
  bool Heard() const override { return heard; }
  std::vector<platform::SpeakerChange> changes;
  bool heard = true;  // false: stands for silence, which nobody hears
};

inline platform::SpeakerChange On(std::int64_t tick, std::uint16_t divisor) {
  return platform::SpeakerChange{tick, divisor, true};
}
inline platform::SpeakerChange Off(std::int64_t tick) { return platform::SpeakerChange{tick, 0, false}; }

// A start in the middle of a tick, well after the grid's origin.
constexpr std::int64_t kVirtualStartNs = 1'000'123'456;

class VirtualSound {
 public:
  explicit VirtualSound(bool tickByTick = true, std::int64_t lateTicks = 0)
      : ticks(tickByTick, kVirtualStartNs, lateTicks), foreground(ticks), core(ticks, speaker) {
    platform::SetForeground(&foreground);
    UseSound(&core);
    Music() = MusicState{};
  }
  ~VirtualSound() {
    UseSound(nullptr);
    platform::SetForeground(nullptr);
  }
  VirtualSound(const VirtualSound&) = delete;
  VirtualSound& operator=(const VirtualSound&) = delete;

  std::int64_t Tick() const { return ticks.Tick(); }
  void AdvanceTicks(std::int64_t count) { ticks.AdvanceToTick(ticks.Tick() + count); }

  platform::VirtualTicks ticks;
  platform::VirtualForeground foreground;
  RecordingSpeaker speaker;
  SharedSoundPlayer core;
};

}  // namespace vkar
