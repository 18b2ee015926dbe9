#pragma once
// The one clock of the program: CLOCK_MONOTONIC in nanoseconds. The FastTick grid and the
// ClockTick count are both counted from ProgramStartNs().

#include <time.h>

#include <cstdint>

namespace platform {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t NowNs();
// The moment the program started (fixed on first call; main calls it first thing).
std::int64_t ProgramStartNs();

// Nanoseconds (a moment or a time-out, never negative) as the timespec the system calls take.
inline timespec ToTimespec(std::int64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  return ts;
}

}  // namespace platform
