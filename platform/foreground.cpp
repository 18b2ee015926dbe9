#include "platform/foreground.h"

#include <atomic>
#include <thread>

namespace platform {
namespace {

// Used only until a real one is installed (and by code run without a terminal): sleeps in short
// steps, so a wait still ends on its deadline or on a wake-up.
class SleepingForeground final : public Foreground {
 public:
  void Wait(bool, std::int64_t) override {
    if (!woken_.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void Wake() override { woken_ = true; }

 private:
  std::atomic<bool> woken_{false};
};

SleepingForeground fallback;
std::atomic<Foreground*> current{&fallback};

}  // namespace

Foreground& CurrentForeground() { return *current.load(); }
void SetForeground(Foreground* foreground) { current = foreground ? foreground : &fallback; }

}  // namespace platform
