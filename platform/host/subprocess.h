#pragma once
// Starting a program and waiting for it to end, as a shell runs a command in the foreground: its
// own process group, the terminal's while it runs, its stops taken part in, how it ended told.

#include <string>
#include <string_view>
#include <vector>

#include "platform/common/host_names.h"  // HostDefaultPath, for a run without PATH

namespace platform {

// How a run went: not started (errorNumber), or ended with an exit status or by a signal.
struct RunOutcome {
  int errorNumber = 0;  // why it could not start (errors/error_numbers.h); 0 when it ran
  int exitStatus = 0;   // when it ended by itself
  int signal = 0;       // the signal that ended it, or 0
  bool notFound = false;  // not started: no program of its name on the run's PATH
  bool Failed() const { return errorNumber == 0 && (exitStatus != 0 || signal != 0); }
};

// Starts argv with the given environment (name=value entries), waits for it and tells how it
// ended. A program name without a slash is looked up on the environment's PATH (the host's
// default path when it has none), as a shell looks up a command. The child runs in a process
// group of its own, the terminal's foreground, with its signals at their defaults.
RunOutcome RunAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
// The same with the program's own environment.
RunOutcome RunAndWait(const std::vector<std::string>& argv);

// What a run whose program was not found comes to, as a shell has it: a line on standard error
// that says so ("vkar: DSZ: not found on PATH") and the exit status 127.
RunOutcome ReportNotFound(const std::string& program);

// Whether an environment entry ("NAME=value") is the variable name.
bool IsEntryOf(std::string_view entry, std::string_view name);

}  // namespace platform
