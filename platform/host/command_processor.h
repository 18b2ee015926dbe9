#pragma once
// Running a command text through the command processor and waiting for it.

#include <string>
#include <vector>

namespace platform {

// The programs that one command text becomes, each an argv. With COMSPEC set and not blank:
// one run of [COMSPEC without leading blanks, "/C", text]. Otherwise /bin/sh is the command
// processor: a text naming a batch file of the current directory gives one "/bin/sh -c LINE" per
// line of the file (CR LF or LF ends a line and is no part of it); any other text gives
// "/bin/sh -c TEXT". Reading the batch file can fail: then the error number is set.
// writtenBatch, when given, holds the bytes the program itself has just written into the batch
// file that text names: its lines are taken from there, never read back from the disk, so that
// what runs is what was written, whoever could change the file meanwhile.
struct CommandPlan {
  std::vector<std::vector<std::string>> runs;
  int errorNumber = 0;
};
CommandPlan PlanCommand(const std::string& text, const char* comspec, const std::string* writtenBatch = nullptr);

// The environment a command runs with: base (name=value entries) unchanged but for two things.
// The adapters' directory, when there is one, is appended to PATH after the user's own entries,
// so that a driver of the user's own is found first (PATH unset: the host's default path, then
// the directory). VKAR_COMPORT holds comPort, the port as a plain number, for a driver that gets
// no arguments.
std::vector<std::string> CommandEnvironment(const char* const* base, const std::string& adapterDirectory,
                                            const std::string& comPort);

// How a run went: not started (errorNumber), or ended with an exit status or by a signal.
struct RunOutcome {
  int errorNumber = 0;  // 53 missing, 76 missing directory, 75 no permission, 7 no memory,
                        // 67 no handle, 51 otherwise; 0 when it ran
  int exitStatus = 0;   // when it ended by itself
  int signal = 0;       // the signal that ended it, or 0
  bool Failed() const { return errorNumber == 0 && (exitStatus != 0 || signal != 0); }
};

// The name a signal goes by in the shell's words ("SIGTERM", "SIGKILL"); a signal without one is
// "SIGRTMIN+n" or, failing that, its number.
std::string SignalName(int signal);

// Starts argv with the given environment (name=value entries), waits for it and tells how it
// ended. SIGINT and SIGQUIT are ignored by the program meanwhile, as a shell's system() does;
// the child gets them at their defaults.
RunOutcome RunAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
// The same with the program's own environment.
RunOutcome RunAndWait(const std::vector<std::string>& argv);

}  // namespace platform
