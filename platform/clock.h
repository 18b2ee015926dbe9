#pragma once
// The one clock of the program: CLOCK_MONOTONIC in nanoseconds. The FastTick grid and the
// ClockTick count are both counted from ProgramStartNs().

#include <cstdint>

namespace platform {

std::int64_t NowNs();
// The moment the program started (fixed on first call; main calls it first thing).
std::int64_t ProgramStartNs();

}  // namespace platform
