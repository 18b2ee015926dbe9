#include "platform/time/background_thread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <utility>

#include "platform/common/ending_signals.h"
#include "platform/common/signal_stack.h"

namespace platform {

namespace {

// The signals from outside: every one but the faults, which a thread raises on itself. Blocked, a
// fault would end the program by the kernel's default, past the handler that gives the terminal
// back.
sigset_t OutsideSignals() {
  sigset_t outsideSignals;
  sigfillset(&outsideSignals);
  for (const int sig : kFaultSignals) sigdelset(&outsideSignals, sig);
  return outsideSignals;
}

}  // namespace

// A new thread inherits the signal mask of its creator, so the mask is set around the creation
// and given back at once.
bool StartBackgroundThread(std::thread& thread, std::function<void()> body, const char* name) {
  const sigset_t outsideSignals = OutsideSignals();
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, &outsideSignals, &before);
  bool started = true;
  try {
    // A fault of the thread runs the handlers on a stack of the thread's own.
    thread = std::thread([body = std::move(body)] {
      GiveThreadSignalStack();
      body();
    });
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (started) pthread_setname_np(thread.native_handle(), name);
  return started;
}

}  // namespace platform
