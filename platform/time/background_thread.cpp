#include "platform/time/background_thread.h"

#include <signal.h>
#include <time.h>

#include <system_error>
#include <utility>

namespace platform {

namespace {

// The signals a thread raises on itself by a fault of its own (or by abort()). Blocked, a fault
// would end the program by the kernel's default, past the handler that gives the terminal back.
constexpr int kOwnFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

// The signals from outside: every one but the faults.
sigset_t OutsideSignals() {
  sigset_t outsideSignals;
  sigfillset(&outsideSignals);
  for (const int sig : kOwnFaults) sigdelset(&outsideSignals, sig);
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
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (started) pthread_setname_np(thread.native_handle(), name);
  return started;
}

bool StartBackgroundThread(pthread_t& thread, void* (*body)(void*), void* argument,
                           const char* name) {
  const sigset_t outsideSignals = OutsideSignals();
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, &outsideSignals, &before);
  const int failed = pthread_create(&thread, nullptr, body, argument);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (failed != 0) return false;
  pthread_setname_np(thread, name);
  return true;
}

void InitMonotonicWait(pthread_mutex_t& mutex, pthread_cond_t& condition) {
  pthread_mutex_init(&mutex, nullptr);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&condition, &attributes);
  pthread_condattr_destroy(&attributes);
}

}  // namespace platform
