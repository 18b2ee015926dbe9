#pragma once
// A wait with nothing to watch but a deadline and a wake-up from another thread: what the
// foreground does while no terminal is set (tools, tests).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class DeadlineWait {
 public:
  // Blocks until Wake() has been called since the last wait, or the CLOCK_MONOTONIC deadline in
  // nanoseconds (-1: none) has passed.
  void Wait(std::int64_t deadlineNs) {
    std::unique_lock lock(mutex_);
    const auto woken = [this] { return woken_; };
    if (deadlineNs < 0) {
      changed_.wait(lock, woken);
    } else {
      // steady_clock is CLOCK_MONOTONIC, the clock of the deadline.
      const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs));
      changed_.wait_until(lock, deadline, woken);
    }
    woken_ = false;
  }
  void Wake() {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
};

}  // namespace platform
