#include "platform/time/tick_thread.h"

#include <chrono>

#include "platform/time/background_thread.h"
#include "platform/time/clock.h"
#include "platform/time/tick_grid.h"

namespace platform {

TickThread::~TickThread() { Stop(); }

void TickThread::Bind(TickHandler* handler) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    handler_ = handler;
    start = !thread_.joinable() && !quit_;
  }
  // Without a thread the player would never advance; there is nothing better to do than to
  // stay silent, as a PC without a working timer would.
  if (start) StartBackgroundThread(thread_, [this] { Loop(); }, "vkar-ticks");
}

std::int64_t TickThread::NowNs() { return platform::NowNs(); }
std::int64_t TickThread::OriginNs() { return ProgramStartNs(); }

void TickThread::Schedule(std::int64_t tick) {
  std::lock_guard lock(mutex_);
  due_ = tick;
  ++schedules_;
  wake_.notify_one();
}

void TickThread::Stop() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void TickThread::Loop() {
  const std::int64_t origin = OriginNs();
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (due_ < 0 || handler_ == nullptr) {
      wake_.wait(lock);
      continue;
    }
    const std::int64_t deadline = FastTickDeadlineNs(due_, origin);
    const std::int64_t now = NowNs();
    if (now < deadline) {
      wake_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
      continue;  // woken early by a new schedule, or on time: look again
    }
    // Every tick up to the present has passed; a late wake-up catches them all up at once.
    const std::int64_t presentTick = FastTickAt(now, origin);
    const std::int64_t tick = presentTick > due_ ? presentTick : due_;
    const std::uint64_t schedulesBefore = schedules_;
    TickHandler* handler = handler_;
    lock.unlock();
    const std::int64_t next = handler->RunTicks(tick);
    lock.lock();
    if (schedules_ == schedulesBefore) due_ = next;
  }
}

}  // namespace platform
