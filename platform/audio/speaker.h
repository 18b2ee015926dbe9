#pragma once
// The stand-in for timer channel 2 and the speaker bits of port 61h. The player tells the
// speaker each time it sounds a pitch or switches off, stamped with the FastTick (counted on the
// grid from the program start) at which it happened; every backend places the change by that
// number, never by the moment the call arrives, so a late wake-up of the player costs nothing.

#include <cstdint>

namespace platform {

struct SpeakerChange {
  std::int64_t tick = 0;       // FastTick on the grid from the program start
  std::uint16_t divisor = 0;   // the square wave is 1,193,182 / divisor Hz; unused when off
  bool on = false;             // false: the speaker is switched off
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Called inside the player's critical section, in the order of the changes, with ticks that
  // never go back: it must not block for long and never fails.
  virtual void Change(const SpeakerChange& change) = 0;
  // Finishes what the backend writes (the WAV file is completed). Nothing is sounded after it.
  virtual void Close() {}
  // Whether what the speaker is given reaches anyone: played, recorded or logged. Silence does
  // not, so nothing needs to wait for it to be sounded.
  virtual bool Heard() const { return true; }
};

// The silent speaker: when sound is not wanted, or the device will not open.
class SilentSpeaker final : public Speaker {
 public:
  void Change(const SpeakerChange&) override {}
  bool Heard() const override { return false; }
};

}  // namespace platform
