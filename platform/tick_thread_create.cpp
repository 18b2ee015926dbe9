#include "platform/tick_thread_create.h"

#include <signal.h>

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

}  // namespace platform
