#pragma once
// The stand-in for timer channel 0 while it drives the sound player: something that runs a
// handler on the FastTick grid. The handler tells the source the next tick at which anything
// will happen, so a source may sleep through the ticks between (the handler catches them up
// in one step); the tick-by-tick virtual source runs every tick instead, as the PC did.

#include <cstdint>

namespace platform {

class TickHandler {
 public:
  virtual ~TickHandler() = default;
  // Runs every FastTick up to and including `tick` that has not run yet. Answers the next
  // FastTick at which it must run, or -1 when it needs no more ticks until it schedules again.
  virtual std::int64_t RunTicks(std::int64_t tick) = 0;
};

class TickSource {
 public:
  virtual ~TickSource() = default;
  // The handler this source drives; set once, before anything is scheduled.
  virtual void Bind(TickHandler* handler) = 0;
  // The clock the grid is laid on, and the grid's origin (FastTick 0), in nanoseconds.
  virtual std::int64_t NowNs() = 0;
  virtual std::int64_t OriginNs() = 0;
  // The handler's next tick, or -1 for none (the player stopped). Called by the handler's owner
  // from the foreground; the newest call wins over what a running RunTicks answers.
  virtual void Schedule(std::int64_t tick) = 0;
};

}  // namespace platform
