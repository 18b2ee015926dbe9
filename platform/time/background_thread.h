#pragma once
// Every thread the sound starts is created with the signals from outside blocked, so that the
// terminal's signal handlers (restore the screen, then die as usual) run on the main thread for
// them; a fault of the thread itself still reaches the handlers on that thread, which run on a
// signal stack of the thread's own.

#include <functional>
#include <thread>

namespace platform {

// Starts `body` on `thread` with every signal but the faults blocked, named `name` (at most 15
// characters; ps and /proc show it); false when it cannot.
bool StartBackgroundThread(std::thread& thread, std::function<void()> body, const char* name);

}  // namespace platform
