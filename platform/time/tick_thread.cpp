#include "platform/time/tick_thread.h"

#include <time.h>

#include "platform/time/background_thread.h"
#include "platform/time/clock.h"
#include "platform/time/tick_grid.h"

namespace platform {

TickThread::TickThread() {
  InitMonotonicWait(mutex_, wake_);
}

TickThread::~TickThread() {
  Stop();
  pthread_cond_destroy(&wake_);
  pthread_mutex_destroy(&mutex_);
}

void TickThread::Bind(TickHandler* handler) {
  pthread_mutex_lock(&mutex_);
  handler_ = handler;
  const bool start = !started_ && !quit_;
  pthread_mutex_unlock(&mutex_);
  // Without a thread the player would never advance; there is nothing better to do than to
  // stay silent, as a PC without a working timer would.
  if (start) started_ = StartBackgroundThread(thread_, &TickThread::Body, this, "vkar-ticks");
}

std::int64_t TickThread::NowNs() { return platform::NowNs(); }
std::int64_t TickThread::OriginNs() { return ProgramStartNs(); }

void TickThread::Schedule(std::int64_t tick) {
  pthread_mutex_lock(&mutex_);
  due_ = tick;
  ++schedules_;
  pthread_cond_signal(&wake_);
  pthread_mutex_unlock(&mutex_);
}

void TickThread::Stop() {
  pthread_mutex_lock(&mutex_);
  quit_ = true;
  pthread_cond_signal(&wake_);
  pthread_mutex_unlock(&mutex_);
  if (started_) {
    pthread_join(thread_, nullptr);
    started_ = false;
  }
}

void* TickThread::Body(void* self) {
  static_cast<TickThread*>(self)->Loop();
  return nullptr;
}

void TickThread::Loop() {
  const std::int64_t origin = OriginNs();
  pthread_mutex_lock(&mutex_);
  while (!quit_) {
    if (due_ < 0 || handler_ == nullptr) {
      pthread_cond_wait(&wake_, &mutex_);
      continue;
    }
    const std::int64_t deadline = FastTickDeadlineNs(due_, origin);
    const std::int64_t now = NowNs();
    if (now < deadline) {
      const timespec until = ToTimespec(deadline);
      pthread_cond_timedwait(&wake_, &mutex_, &until);
      continue;  // woken early by a new schedule, or on time: look again
    }
    // Every tick up to the present has passed; a late wake-up catches them all up at once.
    const std::int64_t presentTick = FastTickAt(now, origin);
    const std::int64_t tick = presentTick > due_ ? presentTick : due_;
    const std::uint64_t schedulesBefore = schedules_;
    TickHandler* handler = handler_;
    pthread_mutex_unlock(&mutex_);
    const std::int64_t next = handler->RunTicks(tick);
    pthread_mutex_lock(&mutex_);
    if (schedules_ == schedulesBefore) due_ = next;
  }
  pthread_mutex_unlock(&mutex_);
}

}  // namespace platform
