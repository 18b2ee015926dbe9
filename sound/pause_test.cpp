// The pause on virtual time: it counts changes of the time-of-day count, passes a check point
// before each, and blocks in between.

#include <gtest/gtest.h>

#include <cmath>

#include "errors/error_numbers.h"
#include "errors/expect_raises.h"
#include "platform/time/tick_grid.h"
#include "sound/sound.h"
#include "sound/virtual_sound_fixture.h"

namespace vkar {
namespace {

int handlerRuns = 0;
std::int64_t handlerRanAtNs = -1;
platform::VirtualTicks* clockOfHandler = nullptr;
void CountingHandler() {
  ++handlerRuns;
  if (clockOfHandler != nullptr) handlerRanAtNs = clockOfHandler->NowNs();
}

class PauseTest : public ::testing::Test {
 protected:
  PauseTest() {
    handlerRuns = 0;
    handlerRanAtNs = -1;
    clockOfHandler = &s.ticks;
  }
  ~PauseTest() override { clockOfHandler = nullptr; }

  // The event armed with 1 occurs when an entry starts and leaves none waiting.
  void MakeEventPending() {
    ArmLowWater(1, &CountingHandler);
    EnableLowWater();
    Tone(1000, 100);
    s.AdvanceTicks(1);
    ASSERT_TRUE(s.core.Look().lowWater.pending);
  }

  VirtualSound s;
};

TEST_F(PauseTest, ZeroSecondsPassesOneCheckPointAndDoesNotWait) {
  MakeEventPending();
  const std::int64_t before = s.ticks.NowNs();
  Pause(0);
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_EQ(s.ticks.NowNs(), before);
}

TEST_F(PauseTest, TwoSecondsWaitForThirtySixChangesOfTheTickCount) {
  const std::int64_t start = platform::ClockTickAt(s.ticks.NowNs(), 0);
  Pause(2);
  // 36 changes: the pause ends as ClockTick start + 36 begins, and blocked once per tick.
  EXPECT_EQ(s.ticks.NowNs(), platform::ClockTickDeadlineNs(start + 36, 0));
  EXPECT_EQ(s.foreground.waits, 36);
}

TEST_F(PauseTest, SecondsAreRoundedToClockTicks) {
  const struct {
    double seconds;
    std::int64_t clockTicks;
  } cases[] = {{1.0, 18}, {0.0275, 1}, {0.02, 0}, {0.5, 9}, {10.0, 182}};
  for (const auto& c : cases) {
    const std::int64_t start = platform::ClockTickAt(s.ticks.NowNs(), 0);
    Pause(c.seconds);
    EXPECT_EQ(platform::ClockTickAt(s.ticks.NowNs(), 0) - start, c.clockTicks) << c.seconds;
  }
}

TEST_F(PauseTest, ArgumentsOutOfRangeAreRefused) {
  for (double seconds : {-0.001, -1.0, 86'400.001, 1e12, std::nan("")}) {
    SCOPED_TRACE(seconds);
    ExpectRaises(kOutOfRange, Position::Pause, [&] { Pause(seconds); });
  }
  EXPECT_EQ(s.foreground.waits, 0);
}

// Tones queued before a pause sound during it; the pause leaves them alone.
TEST_F(PauseTest, TonesSoundDuringThePause) {
  const std::int64_t t = s.Tick();
  Tone(900, 7);
  Tone(750, 6);
  Pause(2);
  EXPECT_EQ(s.speaker.changes,
            (std::vector<platform::SpeakerChange>{On(t, 36), On(t + 1, 1325), On(t + 225, 1590), Off(t + 417)}));
}

// An event that occurs during a pause is served at the pause's next check point, which comes
// at the next ClockTick.
TEST_F(PauseTest, AnEventDuringThePauseIsServedAtTheNextTick) {
  ArmLowWater(1, &CountingHandler);
  EnableLowWater();
  const std::int64_t t = s.Tick();
  Tone(1000, 0.1);  // 3 FastTicks
  Tone(1000, 0.1);
  Pause(1);
  EXPECT_EQ(handlerRuns, 1);
  // Taking the second entry, at t + 4, left none waiting.
  const std::int64_t occurredNs = platform::FastTickDeadlineNs(t + 4, 0);
  const std::int64_t nextClockTick = platform::ClockTickAt(occurredNs, 0) + 1;
  EXPECT_EQ(handlerRanAtNs, platform::ClockTickDeadlineNs(nextClockTick, 0));
}

}  // namespace
}  // namespace vkar
