// Runs a command and prints what it cost: its wall time, the CPU time of its own process, and
// the CPU time of the children it waited for (a driver's lrzsz, say), each in seconds, on one
// line to FILE:
//
//   process_cpu FILE COMMAND [ARG ...]
//
//   wall 1.234567 self 0.010000 children 0.800000 status 0
//
// The command's own process is read in /proc once it has ended and before it is reaped, when
// the kernel still holds its figures apart from its children's. Exits with the command's status.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/common/exit_status.h"

namespace {

// The CPU seconds of /proc/PID/stat: the process's own (utime + stime) and those of its
// children it waited for (cutime + cstime). False when it cannot be read.
bool CpuOf(pid_t pid, double& self, double& children) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // The command's name, field 2, is in parentheses and may hold spaces: the fields after it count.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Fields 3 to 13, then utime, stime, cutime, cstime (14 to 17).
  for (int i = 3; i <= 13; ++i) fields >> field;
  long long utime = 0, stime = 0, cutime = 0, cstime = 0;
  if (!(fields >> utime >> stime >> cutime >> cstime)) return false;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  self = static_cast<double>(utime + stime) / tick;
  children = static_cast<double>(cutime + cstime) / tick;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: process_cpu FILE COMMAND [ARG ...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("process_cpu: fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "process_cpu: %s: %s\n", argv[2], std::strerror(errno));
    _exit(platform::kExitNotStarted);
  }
  siginfo_t ended {};
  while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) != 0)
    if (errno != EINTR) {
      std::perror("process_cpu: waitid");
      return 2;
    }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double self = 0, children = 0;
  const bool read = CpuOf(child, self, children);
  int status = 0;
  waitpid(child, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : platform::ExitStatusOfSignal(WTERMSIG(status));
  std::FILE* out = std::fopen(argv[1], "a");
  if (out == nullptr || !read) {
    std::fprintf(stderr, "process_cpu: cannot %s\n", read ? "write its figures" : "read the command's CPU time");
    return 2;
  }
  std::fprintf(out, "wall %.6f self %.6f children %.6f status %d\n", wall, self, children, code);
  std::fclose(out);
  return code;
}
