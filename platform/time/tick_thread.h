#pragma once
// The real tick source: one thread that runs the handler on absolute CLOCK_MONOTONIC deadlines
// of the FastTick grid. It sleeps straight to the tick the handler asks for, so nothing wakes
// while a phase sounds or while nothing is scheduled, and a late wake-up only delays the
// handler: the ticks it catches up keep their own numbers, so time never drifts.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/time/tick_source.h"

namespace platform {

class TickThread final : public TickSource {
 public:
  TickThread() = default;
  ~TickThread() override;
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;

  // Starts the thread (with the outside signals blocked) that will drive `handler`.
  void Bind(TickHandler* handler) override;
  std::int64_t NowNs() override;
  std::int64_t OriginNs() override;
  void Schedule(std::int64_t tick) override;
  // Ends the thread and waits for it; nothing runs the handler afterwards. Idempotent.
  void Stop();

 private:
  void Loop();

  std::mutex mutex_;
  // Timed waits on steady_clock, which is CLOCK_MONOTONIC: a deadline is the program's clock.
  std::condition_variable wake_;
  std::thread thread_;
  bool quit_ = false;
  TickHandler* handler_ = nullptr;
  std::int64_t due_ = -1;        // the tick the handler asked for, -1: none
  std::uint64_t schedules_ = 0;  // counts Schedule calls, to tell a stale answer of the handler
};

}  // namespace platform
