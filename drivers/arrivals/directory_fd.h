#pragma once
// A file descriptor closed when it goes, and the flags that open a directory only as the base of
// the *at calls (which needs no right to read it).

#include <fcntl.h>
#include <unistd.h>

namespace line {

#ifdef O_PATH
inline constexpr int kBaseOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int kBaseOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Closes the one held and holds fd instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace line
