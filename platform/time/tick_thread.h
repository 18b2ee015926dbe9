#pragma once
// The real tick source: one thread that runs the handler on absolute CLOCK_MONOTONIC deadlines
// of the FastTick grid. It sleeps straight to the tick the handler asks for, so nothing wakes
// while a phase sounds or while nothing is scheduled, and a late wake-up only delays the
// handler: the ticks it catches up keep their own numbers, so time never drifts.

#include <pthread.h>

#include <cstdint>

#include "platform/time/tick_source.h"

namespace platform {

class TickThread final : public TickSource {
 public:
  TickThread();
  ~TickThread() override;
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;

  // Starts the thread (with every signal blocked) that will drive `handler`.
  void Bind(TickHandler* handler) override;
  std::int64_t NowNs() override;
  std::int64_t OriginNs() override;
  void Schedule(std::int64_t tick) override;
  // Ends the thread and waits for it; nothing runs the handler afterwards. Idempotent.
  void Stop();

 private:
  static void* Body(void* self);
  void Loop();

  pthread_mutex_t mutex_;
  pthread_cond_t wake_;  // on CLOCK_MONOTONIC, so a timed wait is an absolute deadline
  pthread_t thread_{};
  bool started_ = false;
  bool quit_ = false;
  TickHandler* handler_ = nullptr;
  std::int64_t due_ = -1;        // the tick the handler asked for, -1: none
  std::uint64_t schedules_ = 0;  // counts Schedule calls, to tell a stale answer of the handler
};

}  // namespace platform
