#pragma once
// The signals that concern the terminal. Every signal that ends the program gives the terminal
// back first (on a signal stack of the thread's own, should the fault be an exhausted stack),
// removes a command file not yet finished, and then ends it as that signal would have; a stop
// gives it back and stops; a continue or a resize only leaves a note and wakes the main flow,
// which sets the terminal up again and repaints at its next frame.

namespace platform {

// Installs the handlers and opens the wake-up pipe. False when the pipe cannot be made.
bool InstallTerminalSignals();
// Puts back the handlers found at install time.
void RemoveTerminalSignals();

// The read end of the pipe the handlers write to, for poll(); DrainSignalWake empties it.
int SignalWakeFd();
void DrainSignalWake();

// The notes the handlers leave, each taken once.
bool TakeContinued();
bool TakeResized();

}  // namespace platform
