#pragma once
// Every thread the sound starts is created with all signals blocked, so that the terminal's
// signal handlers (restore the screen, then die as usual) always run on the main thread.

#include <pthread.h>

namespace platform {

// Starts `body(argument)` on a new thread with every signal blocked; false when it cannot.
bool CreateQuietThread(pthread_t& thread, void* (*body)(void*), void* argument);

// Sets up the lock and the condition such a thread sleeps on, the condition timed by
// CLOCK_MONOTONIC so that its deadlines are the program's clock.
void InitMonotonicWait(pthread_mutex_t& mutex, pthread_cond_t& condition);

}  // namespace platform
