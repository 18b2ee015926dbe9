#include "platform/time/background_thread.h"

#include <signal.h>
#include <time.h>

namespace platform {

namespace {

// The signals a thread raises on itself by a fault of its own (or by abort()). Blocked, a fault
// would end the program by the kernel's default, past the handler that gives the terminal back.
constexpr int kOwnFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

}  // namespace

// A new thread inherits the signal mask of its creator, so the mask is set around the creation
// and given back at once.
bool StartBackgroundThread(pthread_t& thread, void* (*body)(void*), void* argument,
                           const char* name) {
  sigset_t quiet;
  sigset_t before;
  sigfillset(&quiet);
  for (const int sig : kOwnFaults) sigdelset(&quiet, sig);
  pthread_sigmask(SIG_SETMASK, &quiet, &before);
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
