#pragma once
// Every thread the sound starts is created with all signals blocked, so that the terminal's
// signal handlers (restore the screen, then die as usual) always run on the main thread.

#include <pthread.h>

namespace platform {

// Starts `body(argument)` on a new thread with every signal blocked; false when it cannot.
bool CreateQuietThread(pthread_t& thread, void* (*body)(void*), void* argument);

}  // namespace platform
