#pragma once
// The queue between the steps that ask for sound and the player that sounds it: room for 32
// entries in a fixed ring. Count is the number waiting; an entry leaves the queue the moment it
// starts to sound, so the one sounding is not counted.

#include <cstdint>

#include "platform/common/ring.h"

namespace vkar {

struct NoteEntry {
  std::uint16_t divisor = 0;             // Divisor: a square wave of 1,193,182 / Divisor Hz
  std::uint32_t soundTimeFastTicks = 0;  // SoundTime: FastTicks the pitch sounds
  std::uint16_t gapTimeFastTicks = 0;    // GapTime: FastTicks of silence after it
};

class NoteQueue {
 public:
  static constexpr int kRoom = 32;

  int Count() const { return static_cast<int>(entries_.Size()); }
  bool Full() const { return entries_.Full(); }
  // Only when not full.
  void Append(const NoteEntry& entry);
  // Only when not empty: the oldest entry, which leaves the queue.
  NoteEntry Take();

 private:
  platform::Ring<NoteEntry, static_cast<std::size_t>(kRoom)> entries_;
};

}  // namespace vkar
