#pragma once
// The time grid of the PC timer laid on the host clock. The timer's input clock runs at
// 1,193,182 Hz; a FastTick is 2,048 of its cycles and a ClockTick 65,536, all counted from one
// origin, so 32 FastTicks are exactly one ClockTick and neither ever drifts against the other.
// Times are nanoseconds on the clock the origin was read from.

#include <cstdint>

namespace platform {

constexpr std::int64_t kTimerHz = 1'193'182;
constexpr std::int64_t kCyclesPerFastTick = 2'048;
constexpr std::int64_t kCyclesPerClockTick = 65'536;
constexpr std::int64_t kFastTicksPerClockTick = kCyclesPerClockTick / kCyclesPerFastTick;
static_assert(kFastTicksPerClockTick * kCyclesPerFastTick == kCyclesPerClockTick);

// How many ClockTicks the pause counts for one second: 18.20648193359375, which is 1,193,180 /
// 65,536 exactly (two cycles a second below the timer's input clock), so the number of ticks a
// pause of a given length counts is the same on every machine.
constexpr double kClockTicksPerSecond = 18.20648193359375;
static_assert(kClockTicksPerSecond * static_cast<double>(kCyclesPerClockTick) == 1'193'180.0);

// Timer cycles that have fully passed between the origin and `ns` (0 before the origin).
std::int64_t CyclesAt(std::int64_t ns, std::int64_t originNs);
// The first moment at which `cycles` cycles have passed.
std::int64_t CyclesDeadlineNs(std::int64_t cycles, std::int64_t originNs);

// The FastTick the moment `ns` lies in: tick k starts at its deadline and lasts until k + 1's.
inline std::int64_t FastTickAt(std::int64_t ns, std::int64_t originNs) {
  return CyclesAt(ns, originNs) / kCyclesPerFastTick;
}
inline std::int64_t FastTickDeadlineNs(std::int64_t tick, std::int64_t originNs) {
  return CyclesDeadlineNs(tick * kCyclesPerFastTick, originNs);
}

// The time-of-day count: ClockTicks since the origin.
inline std::int64_t ClockTickAt(std::int64_t ns, std::int64_t originNs) {
  return CyclesAt(ns, originNs) / kCyclesPerClockTick;
}
inline std::int64_t ClockTickDeadlineNs(std::int64_t clockTick, std::int64_t originNs) {
  return CyclesDeadlineNs(clockTick * kCyclesPerClockTick, originNs);
}

}  // namespace platform
