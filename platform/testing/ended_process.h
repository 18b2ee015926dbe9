#pragma once
// A PID that names no live process, for tests of what is left behind by a program that ended.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

// A process that has ended and been reaped: its PID names no live process.
inline pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status;
  waitpid(pid, &status, 0);
  return pid;
}

}  // namespace platform
