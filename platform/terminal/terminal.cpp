#include "platform/terminal/terminal.h"

#include <atomic>

#include "platform/time/deadline_wait.h"

namespace platform {
namespace {

// The terminal of a program that has none set (a tool or test that never opened one): nothing
// is shown and no key ever comes; a wait ends on its deadline or on a wake-up, by blocking.
class DetachedTerminal final : public Terminal {
 public:
  void Present(TextScreen&) override {}
  bool TakeKey(Key&) override { return false; }
  void Wait(bool, std::int64_t deadlineNs) override { wait_.Wait(deadlineNs); }
  void Wake() override { wait_.Wake(); }
  void BeginChild(TextScreen&) override {}
  void EndChild(TextScreen&) override {}
  void Close(const TextScreen&) override {}

 private:
  DeadlineWait wait_;
};

DetachedTerminal detached;
std::atomic<Terminal*> current{&detached};

}  // namespace

Terminal& CurrentTerminal() { return *current.load(); }
void SetTerminal(Terminal* terminal) { current = terminal ? terminal : &detached; }

}  // namespace platform
