#include "platform/foreground.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace platform {
namespace {

// Used until a real one is installed: no keys, no frames; a wait ends on its deadline or on a
// wake-up from the sound side.
class QuietForeground final : public Foreground {
 public:
  void Wait(bool, std::int64_t deadlineNs) override {
    std::unique_lock lock(mutex_);
    const auto woken = [this] { return woken_; };
    if (deadlineNs < 0) {
      changed_.wait(lock, woken);
    } else {
      const auto remaining = std::chrono::nanoseconds(deadlineNs - NowNs());
      changed_.wait_for(lock, remaining, woken);
    }
    woken_ = false;
  }
  void Wake() override {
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

QuietForeground fallback;
std::atomic<Foreground*> current{&fallback};

}  // namespace

Foreground& CurrentForeground() { return *current.load(); }
void SetForeground(Foreground* foreground) { current = foreground ? foreground : &fallback; }

}  // namespace platform
