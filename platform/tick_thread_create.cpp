#include "platform/tick_thread_create.h"

#include <signal.h>
#include <time.h>

namespace platform {

// A new thread inherits the signal mask of its creator, so the mask is set around the creation
// and given back at once.
bool CreateQuietThread(pthread_t& thread, void* (*body)(void*), void* argument) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const int failed = pthread_create(&thread, nullptr, body, argument);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return failed == 0;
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
