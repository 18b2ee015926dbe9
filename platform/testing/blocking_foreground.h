#pragma once
// A foreground without a terminal, for programs and tests that drive the real tick thread: its
// Wait blocks until the sound side wakes it or the deadline passes, and counts how often it
// blocked.

#include <atomic>
#include <cstdint>

#include "platform/time/deadline_wait.h"
#include "platform/time/foreground.h"

namespace platform {

class BlockingForeground final : public Foreground {
 public:
  void Wait(bool, std::int64_t deadlineNs) override {
    ++waits;
    wait_.Wait(deadlineNs);
  }
  void Wake() override { wait_.Wake(); }

  // Read by the test's thread while the tick thread may still wake the foreground.
  std::atomic<long> waits = 0;

 private:
  DeadlineWait wait_;
};

}  // namespace platform
