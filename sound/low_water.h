#pragma once
// The low-water event: it tells the foreground that the music is running low. Armed with a
// number n, it occurs when the player starts an entry and leaves n - 1 waiting; its handler
// then runs at the foreground's next check point, never in the player. These are its flags and
// rules alone; the shared sound player keeps them behind the player's critical section.

#include <cstdint>

namespace vkar {

using LowWaterHandler = void (*)();

struct LowWaterEvent {
  std::int16_t Threshold = 0;  // the Count at which it occurs: the armed number less one
  LowWaterHandler Handler = nullptr;
  bool Enabled = false;  // served at check points
  bool Held = false;     // its handler is running
  bool Pending = false;  // it occurred and has not been served
  // Set exactly when an enabled event is pending, so a check point with nothing to do is one
  // test.
  bool Summary = false;

  void Arm(std::int16_t n, LowWaterHandler handler);
  void Enable();
  void Disable();  // off, handler forgotten, nothing pending
  // The player's test, with Count already lowered by the entry it took. True when the event
  // became pending just now.
  bool Test(int count);
  // At a check point: when it is to be served, marks it Held and answers the handler to run.
  LowWaterHandler BeginService();
  // After the handler has returned: enabled again, unless switched off meanwhile.
  void EndService();

 private:
  void Recompute() { Summary = Pending && Enabled; }
};

}  // namespace vkar
