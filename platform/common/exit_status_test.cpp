#include "platform/common/exit_status.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

namespace platform {
namespace {

// The status a shell reports for a command (its $?), the shell's own exit status then.
int ShellStatus(const std::string& command) {
  const std::string line = "/bin/sh -c '" + command + "; exit $?' </dev/null >/dev/null 2>&1";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The statuses are the shell's: what it says of a command it cannot start and of commands that
// signals ended.
TEST(ExitStatus, IsWhatAShellReports) {
  EXPECT_EQ(ShellStatus("/nonexistent/vkar-no-such-program"), kExitNotStarted);
  for (const int signal : {SIGHUP, SIGINT, SIGKILL, SIGTERM, SIGUSR1})
    EXPECT_EQ(ShellStatus("/bin/sh -c \"kill -" + std::to_string(signal) + " \\$\\$\""), ExitStatusOfSignal(signal))
        << signal;
}

}  // namespace
}  // namespace platform
