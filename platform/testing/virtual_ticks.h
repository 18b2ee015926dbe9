#pragma once
// A tick source on virtual time, for tests: time moves only when the test (or the foreground
// waiting below) moves it, and the handler runs on the same FastTick grid as on the real thread.
// Tick by tick (the default) it runs every tick while the handler is scheduled, exactly as the
// PC's timer interrupt did; otherwise only at the ticks the handler asks for, as the real thread
// does, and if wanted always a number of ticks late, as a thread on a busy machine may be; a
// test can then check that every way gives the same result.

#include <cstdint>

#include "platform/time/foreground.h"
#include "platform/time/tick_source.h"

namespace platform {

class VirtualTicks final : public TickSource {
 public:
  explicit VirtualTicks(bool tickByTick = true, std::int64_t startNs = 0, std::int64_t lateTicks = 0);

  void Bind(TickHandler* handler) override { handler_ = handler; }
  std::int64_t NowNs() override { return nowNs_; }
  std::int64_t OriginNs() override { return 0; }
  void Schedule(std::int64_t tick) override { due_ = tick; }

  // Moves time forward to `ns`, running the handler at each tick passed on the way.
  void AdvanceTo(std::int64_t ns);
  // Moves time to the start of FastTick `tick` (running the handler there too).
  void AdvanceToTick(std::int64_t tick);
  // The moment of the next handler run, or -1 when nothing is scheduled.
  std::int64_t NextRunNs() const;
  std::int64_t Tick() const;  // the FastTick the present lies in

 private:
  bool tickByTick_;
  std::int64_t lateTicks_;  // only when not tick by tick
  TickHandler* handler_ = nullptr;
  std::int64_t nowNs_;
  std::int64_t due_ = -1;
};

// A foreground for tests whose Wait moves the virtual time on: up to the deadline, or until
// the sound side wakes it. A wait that nothing could ever end throws instead of hanging.
class VirtualForeground final : public Foreground {
 public:
  explicit VirtualForeground(VirtualTicks& ticks) : ticks_(ticks) {}

  void Wait(bool watchKeys, std::int64_t deadlineNs) override;
  void Wake() override { woken_ = true; }

  int waits = 0;  // how many times the foreground blocked

 private:
  VirtualTicks& ticks_;
  bool woken_ = false;
};

}  // namespace platform
