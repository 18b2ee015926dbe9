#include "platform/common/signal_stack.h"

#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace platform {
namespace {

// The handlers write a few hundred bytes and call write(), tcsetattr() and unlink(); this is
// many times what they need, and more than the system's own minimum.
std::size_t StackSize() { return std::max<std::size_t>(64 * 1024, SIGSTKSZ); }

// One per thread: made on the first call, taken out of use and freed when the thread ends.
class SignalStack {
 public:
  SignalStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;  // someone else's

    const std::size_t size = StackSize();
    memory_ = std::malloc(size);
    if (memory_ == nullptr) return;
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
      std::free(memory_);
      memory_ = nullptr;
    }
  }
  ~SignalStack() {
    if (memory_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory_);
  }
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* memory_ = nullptr;
};

}  // namespace

void GiveThreadSignalStack() { thread_local SignalStack stack; }

}  // namespace platform
