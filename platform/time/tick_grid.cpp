#include "platform/time/tick_grid.h"

#include "platform/time/clock.h"

namespace platform {

// Whole seconds and the rest are converted apart, so that nothing overflows however long the
// program runs: (s * 1e9 + r) * Hz / 1e9 = s * Hz + r * Hz / 1e9, and the floor of the sum is the
// floor of its fractional part added to the whole part.
std::int64_t CyclesAt(std::int64_t ns, std::int64_t originNs) {
  const std::int64_t elapsed = ns - originNs;
  if (elapsed <= 0) return 0;
  const std::int64_t seconds = elapsed / kNsPerSecond;
  const std::int64_t rest = elapsed % kNsPerSecond;
  return seconds * kTimerHz + rest * kTimerHz / kNsPerSecond;
}

// The inverse, rounded up: at the returned moment CyclesAt gives at least `cycles`, one
// nanosecond earlier it gives less.
std::int64_t CyclesDeadlineNs(std::int64_t cycles, std::int64_t originNs) {
  if (cycles <= 0) return originNs;
  const std::int64_t seconds = cycles / kTimerHz;
  const std::int64_t rest = cycles % kTimerHz;
  return originNs + seconds * kNsPerSecond + (rest * kNsPerSecond + kTimerHz - 1) / kTimerHz;
}

}  // namespace platform
