#pragma once
// A stack of its own for the signal handlers of a thread: a fault on an exhausted stack (runaway
// recursion, a wild stack pointer) can still run the handler that gives the terminal back, when
// that handler is installed with SA_ONSTACK.

namespace platform {

// Gives the calling thread its signal stack, kept until the thread ends; a thread that has one
// already (a sanitizer's) keeps it. Without one (no memory) the handlers run on the thread's own
// stack, as they always could.
void GiveThreadSignalStack();

}  // namespace platform
