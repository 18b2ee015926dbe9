// What taking and giving back a port's lock files costs, with the lock directory empty and with
// lock files of other names held by live processes (other lines' programs): each of those is
// read and, its holder alive, the holder's descriptors are looked at for the port's device.
// The difference is the cost of reading the lock directory and the holders' descriptors.
//
//   build/bench/line_lock_cost [FILES [ROUNDS [DESCRIPTORS]]]
//     (20 lock files, 500 rounds, 16 descriptors open in each holder by default)

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/line/port_lock.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> figures) {
  std::sort(figures.begin(), figures.end());
  return figures.empty() ? 0 : figures[figures.size() / 2];
}

// A process that keeps descriptors of /dev/null open (and not the port) until it is killed;
// returned once it has opened them.
pid_t StartHolder(int descriptors, int portFd) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(portFd);
    close(ready[0]);
    for (int i = 0; i < descriptors; ++i) open("/dev/null", O_RDONLY);
    const char byte = 'y';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    close(ready[1]);
    while (true) pause();
  }
  close(ready[1]);
  char byte = 0;
  if (pid < 0 || read(ready[0], &byte, 1) != 1) byte = 0;
  close(ready[0]);
  return byte == 'y' ? pid : -1;
}

// Microseconds for one take and release of the port's lock files, median of rounds.
double TakeAndRelease(const std::string& device, const std::string& lockDir, int rounds) {
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    line::PortLock lock("DSZ", getpid(), lockDir, [](const std::string& said) { std::fprintf(stderr, "%s\n", said.c_str()); });
    const Clock::time_point start = Clock::now();
    if (!lock.TakeLockFile(device)) return -1;
    lock.Release();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return Median(times);
}

// Microseconds one system call takes here (an fstat), to read the figures by.
double SystemCall() {
  constexpr int kCalls = 20000;
  struct stat info {};
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kCalls; ++i) fstat(0, &info);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kCalls;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 20;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 500;
  const int descriptors = argc > 3 ? std::atoi(argv[3]) : 16;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vkar-lock-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string lockDir = pattern;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
  const std::string device = ptsname(master);
  const int portFd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);

  const double empty = TakeAndRelease(device, lockDir, rounds);
  std::vector<pid_t> holders;
  for (int i = 0; i < files; ++i) {
    const pid_t holder = StartHolder(descriptors, portFd);
    if (holder < 0) return 1;
    holders.push_back(holder);
    char text[32];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(holder));
    std::ofstream(lockDir + "/LCK..other-line-" + std::to_string(i)) << text;
  }
  const double held = TakeAndRelease(device, lockDir, rounds);
  for (const pid_t holder : holders) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
  // The same files left behind by programs that have ended (the other lines' stale locks).
  const double ended = TakeAndRelease(device, lockDir, rounds);
  std::filesystem::remove_all(lockDir);
  if (empty < 0 || held < 0 || ended < 0) {
    std::fprintf(stderr, "line_lock_cost: the port was refused\n");
    return 1;
  }
  std::printf("port lock files taken and given back on %s, median of %d rounds\n", device.c_str(), rounds);
  std::printf("%-58s %10.1f us\n", "lock directory empty", empty);
  std::printf("%-58s %10.1f us\n",
              (std::to_string(files) + " lock files of live holders, " + std::to_string(descriptors) + " descriptors each")
                  .c_str(),
              held);
  std::printf("%-58s %10.1f us\n", "reading the lock directory and the holders' descriptors", held - empty);
  std::printf("%-58s %10.1f us\n", (std::to_string(files) + " lock files of ended processes").c_str(), ended);
  std::printf("%-58s %10.2f us\n", "one system call here (fstat)", SystemCall());
  return 0;
}
