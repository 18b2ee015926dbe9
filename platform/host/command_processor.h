#pragma once
// What a command text becomes: the programs to run for it (through COMSPEC, or its own words),
// where the drivers are, and the environment the runs get.

#include <string>
#include <vector>

#include "platform/host/subprocess.h"

namespace platform {

// The programs that one command text becomes, each an argv. With COMSPEC set and not blank:
// one run of [COMSPEC without leading blanks, "/C", text]. Otherwise the program reads the
// command itself and no shell takes part: a text naming a batch file of the current directory
// gives one run per line of the file (CR LF or LF ends a line and is no part of it), any other
// text one run of its own; each is the words of its line or text, split at blanks and tabs, so
// that no character of a typed file name means anything but itself. Reading the batch file can
// fail: then the error number is set.
// writtenBatch, when given, holds the bytes the program itself has just written into the batch
// file that text names: its lines are taken from there, never read back from the disk, so that
// what runs is what was written, whoever could change the file meanwhile.
struct CommandPlan {
  std::vector<std::vector<std::string>> runs;
  int errorNumber = 0;
  bool throughComspec = false;  // the runs are COMSPEC's, not the command's own words
};
CommandPlan PlanCommand(const std::string& text, const char* comspec, const std::string* writtenBatch = nullptr);

// The environment a command runs with: base (name=value entries) unchanged but for two things.
// The drivers' directory, when there is one, is appended to PATH after the user's own entries,
// so that a driver of the user's own is found first (PATH unset: the host's default path, then
// the directory). VKAR_COMPORT holds comPort, the port as a plain number, for a driver that gets
// no arguments.
std::vector<std::string> CommandEnvironment(const char* const* base, const std::string& driverDirectory,
                                            const std::string& comPort);

}  // namespace platform
