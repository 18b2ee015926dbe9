#pragma once
// Waiting in end-to-end tests for what a program does to the files of a directory.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace e2e {

// Waits until condition holds, tested again whenever something in dir changes. Blocks on the
// directory's change notifications; never polls on a timer.
inline bool WaitForChange(const std::string& dir, const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout) {
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return condition();
  inotify_add_watch(fd, dir.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool met = false;
  for (;;) {
    // The watch is in place before the condition is tested, so no change between the two is lost.
    if (condition()) {
      met = true;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waitFor{fd, POLLIN, 0};
    if (poll(&waitFor, 1, static_cast<int>(left.count())) > 0) {
      char events[4096];
      while (read(fd, events, sizeof events) > 0) {
      }
    }
  }
  close(fd);
  return met;
}

}  // namespace e2e
