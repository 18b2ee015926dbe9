#include "platform/terminal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace platform {
namespace {

// The terminal of a program that has none set (a tool or test that never opened one): nothing
// is shown and no key ever comes; a wait ends on its deadline or on a wake-up, by blocking.
class DetachedTerminal final : public Terminal {
 public:
  void Present(TextScreen&) override {}
  bool TakeKey(Key&) override { return false; }
  void Wait(bool, std::int64_t deadlineNs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (deadlineNs < 0) {
      woken_.wait(lock, [this] { return wake_; });
    } else {
      // steady_clock is CLOCK_MONOTONIC, the clock of the deadline.
      const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs));
      woken_.wait_until(lock, deadline, [this] { return wake_; });
    }
    wake_ = false;
  }
  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wake_ = true;
    }
    woken_.notify_one();
  }
  void BeginChild(TextScreen&) override {}
  void EndChild(TextScreen&) override {}
  void Close(const TextScreen&) override {}

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
};

DetachedTerminal detached;
std::atomic<Terminal*> current{&detached};

}  // namespace

Terminal& CurrentTerminal() { return *current.load(); }
void SetTerminal(Terminal* terminal) { current = terminal ? terminal : &detached; }

}  // namespace platform
