#pragma once
// A foreground without a terminal, for programs and tests that drive the real tick thread: its
// Wait blocks on a condition variable until the sound side wakes it or the deadline passes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/time/foreground.h"

namespace platform {

class BlockingForeground final : public Foreground {
 public:
  void Wait(bool, std::int64_t deadlineNs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waits;
    auto woken = [this] { return woken_; };
    if (deadlineNs < 0) {
      wake_.wait(lock, woken);
    } else {
      // steady_clock is CLOCK_MONOTONIC, the clock of the deadline.
      const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(deadlineNs)};
      wake_.wait_until(lock, until, woken);
    }
    woken_ = false;
  }
  void Wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    wake_.notify_one();
  }

  long waits = 0;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

}  // namespace platform
