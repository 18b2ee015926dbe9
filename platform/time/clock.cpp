#include "platform/time/clock.h"

#include <time.h>

namespace platform {

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

std::int64_t ProgramStartNs() {
  static const std::int64_t start = NowNs();
  return start;
}

}  // namespace platform
