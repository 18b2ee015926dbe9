#pragma once
// The command run in progress, as the signal handlers see it. The driver runs in a process group
// of its own, the terminal's foreground while it runs (so that Ctrl-C and Ctrl-\ typed at the
// terminal reach the driver alone); a signal that ends the program meanwhile is passed on to
// that group, so that the driver does not go on running in a terminal nobody watches.

#include <sys/types.h>

namespace platform {

// How long a driver and what it started are given to end after a signal is passed on to them,
// and how long what is left is then given to go after it is killed.
inline constexpr int kChildEndTimeoutMs = 1000;
inline constexpr int kChildKillTimeoutMs = 200;

// Makes the program the parent of what a driver leaves when it ends (a subreaper), so that an
// ended helper of a driver is reaped by the program and nothing of it lingers as a process of the
// driver's group. Before a run; the first call does it, later ones nothing.
void AdoptOrphans();

// The run of process group `group` has started. pidfd (or -1) becomes readable when the
// group's first process ends; terminalFd (or -1) is the terminal whose foreground it was given.
void BeginChildRun(pid_t group, int pidfd, int terminalFd);
// The run is over (its first process has ended, not yet reaped): the terminal's foreground
// comes back to the program; the pidfd is closed.
void EndChildRun();

// For the handler of a signal that ends the program (async-signal-safe). While a run is in
// progress: the signal is passed on to its whole process group (SIGTERM for a fault of the
// program's own), which gets up to kChildEndTimeoutMs to be empty; what remains then is killed.
// Then the terminal's foreground comes back to the program, so that giving the terminal back
// cannot stop it. Otherwise nothing.
void PassOnToChild(int sig);

// Makes group the foreground of terminalFd (nothing when terminalFd is -1), with SIGTTOU out of
// the way, as a program in the background must. Async-signal-safe.
void SetTerminalForeground(int terminalFd, pid_t group);

}  // namespace platform
