#pragma once
// The low-water event: it tells the foreground that the music is running low. Armed with a
// number n, it occurs when the player starts an entry and leaves n - 1 waiting; its handler
// then runs at the foreground's next check point, never in the player. These are its flags and
// rules alone; the shared sound player keeps them behind the player's critical section.

#include <cstdint>

namespace vkar {

using LowWaterHandler = void (*)();

struct LowWaterEvent {
  // Threshold: the Count at which it occurs, the armed number less one.
  std::int16_t threshold = 0;
  LowWaterHandler handler = nullptr;  // Handler
  bool enabled = false;  // Enabled: served at check points
  bool held = false;     // Held: its handler is running
  bool pending = false;  // Pending: it occurred and has not been served
  // Summary: set exactly when an enabled event is pending, so a check point with nothing to do
  // is one test.
  bool summary = false;

  void Arm(std::int16_t n, LowWaterHandler toRun);
  void Enable();
  void Disable();  // off, handler forgotten, nothing pending
  // The player's test, with Count already lowered by the entry it took. True when the event
  // became pending just now.
  bool Test(int count);
  // At a check point: when it is to be served, marks it held and answers the handler to run.
  LowWaterHandler BeginService();
  // After the handler has returned: enabled again, unless switched off meanwhile.
  void EndService();

 private:
  void Recompute() { summary = pending && enabled; }
};

}  // namespace vkar
