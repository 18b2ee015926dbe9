#pragma once
// The exit statuses a shell gives a command that did not end by itself: one it could not start,
// and one a signal ended. V-KAR's drivers and its children end with these too, so that whoever
// started them reads them as a shell's.

namespace platform {

// A command that could not be started (not found, not to be run).
inline constexpr int kExitNotStarted = 127;

// A command ended by signal: 128 + the signal's number.
constexpr int ExitStatusOfSignal(int signal) { return 128 + signal; }

}  // namespace platform
