// The PC timer's grid laid on the host clock.

#include "platform/time/tick_grid.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TickGrid, DeadlinesAreTheFirstNanosecondOfEachTick) {
  const std::int64_t origin = 123'456'789;
  for (std::int64_t tick : {0LL, 1LL, 2LL, 31LL, 32LL, 582LL, 583LL, 1'000'000LL, 123'456'789'012LL}) {
    const std::int64_t at = FastTickDeadlineNs(tick, origin);
    EXPECT_EQ(FastTickAt(at, origin), tick) << tick;
    if (tick > 0) {
      EXPECT_EQ(FastTickAt(at - 1, origin), tick - 1) << tick;
    }
  }
}

TEST(TickGrid, ThirtyTwoFastTicksAreExactlyOneClockTick) {
  for (std::int64_t n : {1LL, 2LL, 18LL, 1'000LL, 10'000'000LL}) {
    EXPECT_EQ(ClockTickDeadlineNs(n, 0), FastTickDeadlineNs(32 * n, 0)) << n;
    EXPECT_EQ(ClockTickAt(ClockTickDeadlineNs(n, 0), 0), n);
    EXPECT_EQ(ClockTickAt(ClockTickDeadlineNs(n, 0) - 1, 0), n - 1);
  }
}

TEST(TickGrid, RatesMatchThePcTimer) {
  // One second holds 1,193,182 cycles: 582 whole FastTicks and 18 whole ClockTicks.
  EXPECT_EQ(CyclesAt(1'000'000'000, 0), 1'193'182);
  EXPECT_EQ(FastTickAt(1'000'000'000, 0), 582);
  EXPECT_EQ(ClockTickAt(1'000'000'000, 0), 18);
  // Over a year nothing drifts or overflows: the cycle count is exact to the cycle.
  const std::int64_t year = 365LL * 24 * 3600 * 1'000'000'000LL;
  EXPECT_EQ(CyclesAt(year, 0), 365LL * 24 * 3600 * 1'193'182);
  EXPECT_EQ(CyclesAt(year + 1'000, 0), 365LL * 24 * 3600 * 1'193'182 + 1);
  // Times before the origin count as the origin.
  EXPECT_EQ(CyclesAt(-5, 0), 0);
}

}  // namespace
}  // namespace platform
