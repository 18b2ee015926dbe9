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
struct CommandPlan {
  std::vector<std::vector<std::string>> runs;
  int errorNumber = 0;
};
CommandPlan PlanCommand(const std::string& text, const char* comspec);

// Starts argv with the program's environment, waits for it, ignores its exit status. Returns 0,
// or the error number when it could not be started (53 missing, 76 missing directory, 75 no
// permission, 7 no memory, 67 no handle, 51 otherwise). SIGINT and SIGQUIT are ignored by the
// program meanwhile, as a shell's system() does; the child gets them at their defaults.
int RunAndWait(const std::vector<std::string>& argv);

}  // namespace platform
