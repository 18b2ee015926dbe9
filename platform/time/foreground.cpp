#include "platform/time/foreground.h"

#include <atomic>

#include "platform/time/deadline_wait.h"

namespace platform {
namespace {

// Used until a real one is installed: no keys, no frames.
class FallbackForeground final : public Foreground {
 public:
  void Wait(bool, std::int64_t deadlineNs) override { wait_.Wait(deadlineNs); }
  void Wake() override { wait_.Wake(); }

 private:
  DeadlineWait wait_;
};

FallbackForeground fallback;
std::atomic<Foreground*> current{&fallback};

}  // namespace

Foreground& CurrentForeground() { return *current.load(); }
void SetForeground(Foreground* foreground) { current = foreground ? foreground : &fallback; }

}  // namespace platform
