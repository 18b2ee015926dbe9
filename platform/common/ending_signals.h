#pragma once
// The signals that end a process when it does nothing about them, in two kinds: its own faults,
// which the process raises on itself and nobody sends, and the endings that are not of its own
// making: the ones a user, a terminal or another program sends to say "stop". V-KAR passes each
// ending on to a driver that runs, and a driver stops its transfer on each and gives back
// everything it took (the port's locks, the line's settings, its private directory) before it
// ends. The real-time signals are endings too; they follow the fixed ones. Also here: the
// signals a child program is started with at their defaults.

#include <signal.h>

namespace platform {

// The signals that are a process's own faults (or its abort()), never sent from outside.
inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// An ending signal and its name without SIG, as V-KAR and its drivers say it.
struct EndingSignal {
  int number;
  const char* name;
};

// The fixed ending signals; the real-time ones are named RTMIN+N.
inline constexpr EndingSignal kEndingSignals[] = {
    {SIGTERM, "TERM"}, {SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"},     {SIGPIPE, "PIPE"},
    {SIGUSR1, "USR1"}, {SIGUSR2, "USR2"}, {SIGALRM, "ALRM"}, {SIGXCPU, "XCPU"},     {SIGPROF, "PROF"},
    {SIGIO, "IO"},     {SIGPWR, "PWR"},   {SIGSTKFLT, "STKFLT"}, {SIGVTALRM, "VTALRM"},
};

// Calls visit(signal) for each ending signal: the fixed ones, then every real-time one.
template <typename Visit>
void ForEachEndingSignal(Visit visit) {
  for (const EndingSignal& ending : kEndingSignals) visit(ending.number);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) visit(sig);
}

// Besides the endings, the signals of job control and of the terminal's notices, and the one of
// a write past the file-size limit: what a program started from a shell meets at its default.
inline constexpr int kJobSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH, SIGCONT, SIGURG, SIGXFSZ};

// Calls visit(signal) for each signal a child program is started with at its default, whatever
// its parent catches or ignores: every ending signal and every job signal, so that the child can
// be ended, interrupted, stopped and resized like any program started from a shell.
template <typename Visit>
void ForEachChildDefaultSignal(Visit visit) {
  ForEachEndingSignal(visit);
  for (int sig : kJobSignals) visit(sig);
}

}  // namespace platform
