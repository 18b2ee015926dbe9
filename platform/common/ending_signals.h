#pragma once
// The signals that end a process when it does nothing about them and that are not a fault of its
// own making: the ones a user, a terminal or another program sends to say "stop". V-KAR passes
// each of them on to a driver that runs, and a driver stops its transfer on each and gives back
// everything it took (the port's locks, the line's settings, its private directory) before it
// ends. The real-time signals are endings too; they follow the fixed ones.

#include <signal.h>

namespace platform {

inline constexpr int kEndingSignals[] = {
    SIGTERM, SIGHUP,  SIGINT, SIGQUIT, SIGPIPE, SIGUSR1,   SIGUSR2,
    SIGALRM, SIGXCPU, SIGPROF, SIGIO,  SIGPWR,  SIGSTKFLT, SIGVTALRM,
};

// Calls visit(signal) for each ending signal: the fixed ones, then every real-time one.
template <typename Visit>
void ForEachEndingSignal(Visit visit) {
  for (int sig : kEndingSignals) visit(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) visit(sig);
}

}  // namespace platform
