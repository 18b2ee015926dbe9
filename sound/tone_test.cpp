// Tones, the beep, the queue between them and the player, and the end of the sound, on
// virtual time.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "errors/error_numbers.h"
#include "errors/expect_raises.h"
#include "sound/sound.h"
#include "sound/virtual_sound_fixture.h"

namespace vkar {
namespace {

using Changes = std::vector<platform::SpeakerChange>;

TEST(Tone, OpeningTonesFollowEachOtherWithoutSilence) {
  VirtualSound s;
  const std::int64_t t = s.Tick();
  Tone(900, 7);
  Tone(750, 6);
  // Both are queued and the steps returned before anything sounded.
  EXPECT_EQ(s.Tick(), t);
  EXPECT_EQ(s.core.Look().count, 2);
  s.AdvanceTicks(1);
  EXPECT_EQ(s.core.Look().count, 1);
  WaitSoundDone();
  // 7 ClockTicks are 224 FastTicks and 6 are 192; the second starts the tick the first ends.
  EXPECT_EQ(s.speaker.changes, (Changes{On(t, 36), On(t + 1, 1325), On(t + 225, 1590), Off(t + 417)}));
  EXPECT_EQ(s.Tick(), t + 417);  // the wait ended as the player stopped
  EXPECT_FALSE(s.core.Look().running);
}

TEST(Tone, DivisorIsTheTimerClockDividedByTheFrequency) {
  const struct {
    int hz;
    std::uint16_t divisor;
  } cases[] = {{900, 1325}, {750, 1590}, {310, 3848}, {300, 3977}, {400, 2982},
               {500, 2386}, {37, 32248}, {32767, 36}, {16000, 74}, {1000, 1193}};
  for (const auto& c : cases) {
    VirtualSound s;
    const std::int64_t t = s.Tick();
    Tone(c.hz, 1);
    WaitSoundDone();
    EXPECT_EQ(s.speaker.changes, (Changes{On(t, 36), On(t + 1, c.divisor), Off(t + 33)})) << c.hz;
  }
}

TEST(Tone, DurationIsRoundedToFastTicksAndNeverZero) {
  const struct {
    double clockTicks;
    std::int64_t fastTicks;
  } cases[] = {{0.01, 1}, {0.5 / 32, 1}, {1.5 / 32, 2}, {2.5 / 32, 2}, {3.5 / 32, 4},
               {0.3 / 32, 1}, {0.7 / 32, 1}, {4.5, 144}, {2.0, 64}};
  for (const auto& c : cases) {
    VirtualSound s;
    const std::int64_t t = s.Tick();
    Tone(1000, c.clockTicks);
    WaitSoundDone();
    EXPECT_EQ(s.speaker.changes.back(), Off(t + 1 + c.fastTicks)) << c.clockTicks;
  }
}

TEST(Tone, ArgumentsOutOfRangeAreRefusedAndQueueNothing) {
  const struct {
    int hz;
    double clockTicks;
  } cases[] = {{900, -1},         {900, -0.001}, {900, 67'108'864.5}, {900, std::nan("")},
               {36, 5},           {0, 1},        {-900, 1},           {36, 0.01},
               {900, 1e300}};
  for (const auto& c : cases) {
    VirtualSound s;
    SCOPED_TRACE(::testing::Message() << c.hz << " Hz for " << c.clockTicks);
    ExpectRaises(kOutOfRange, Position::Tone, [&] { Tone(c.hz, c.clockTicks); });
    EXPECT_EQ(s.core.Look().count, 0);
    EXPECT_TRUE(s.speaker.changes.empty());
  }
}

TEST(Tone, LongestDurationIsAccepted) {
  VirtualSound s;
  const std::int64_t t = s.Tick();
  Tone(1000, 67'108'864.0);
  s.AdvanceTicks(2);
  const SharedSoundPlayer::View view = s.core.Look();
  EXPECT_TRUE(view.running);
  EXPECT_EQ(view.remainingFastTicks, 2'147'483'648u - 1u);
  EXPECT_EQ(s.speaker.changes, (Changes{On(t, 36), On(t + 1, 1193)}));
}

TEST(Tone, ZeroDurationWithNothingSoundingDoesNothing) {
  VirtualSound s;
  Tone(36, 0);   // the frequency is not examined
  Tone(-5, 0);
  Tone(900, 0);
  EXPECT_TRUE(s.speaker.changes.empty());
  EXPECT_FALSE(s.core.Look().running);
}

// Stopping drops the entry sounding; the waiting ones sound, each from its start, when the next
// entry is queued, ahead of it.
TEST(Tone, ZeroDurationStopsAndTheWaitingEntriesSoundWithTheNextTone) {
  VirtualSound s;
  const std::int64_t t = s.Tick();
  Tone(500, 2);  // 2386
  Tone(600, 2);  // 1988
  Tone(700, 2);  // 1704
  s.AdvanceTicks(10);
  Tone(36, 0);
  EXPECT_EQ(s.speaker.changes, (Changes{On(t, 36), On(t + 1, 2386), Off(t + 10)}));
  SharedSoundPlayer::View view = s.core.Look();
  EXPECT_FALSE(view.running);
  EXPECT_EQ(view.count, 2);
  // A stopped player stays silent, and the end of the program does not wait for what it kept.
  s.AdvanceTicks(100);
  WaitSoundDone();
  EXPECT_EQ(s.Tick(), t + 110);
  EXPECT_EQ(s.speaker.changes.size(), 3u);

  s.speaker.changes.clear();
  const std::int64_t r = s.Tick();
  Tone(800, 2);  // 1491
  WaitSoundDone();
  EXPECT_EQ(s.speaker.changes, (Changes{On(r, 36), On(r + 1, 1988), On(r + 65, 1704),
                                        On(r + 129, 1491), Off(r + 193)}));
}

TEST(Tone, StopSoundTwiceSwitchesOffOnce) {
  VirtualSound s;
  Tone(500, 2);
  s.AdvanceTicks(3);
  StopSound();
  StopSound();
  WaitSoundDone();
  ASSERT_EQ(s.speaker.changes.size(), 3u);
  EXPECT_FALSE(s.speaker.changes.back().on);
}

TEST(Beep, QueuesTheFixedBeep) {
  VirtualSound s;
  const std::int64_t t = s.Tick();
  Beep();
  EXPECT_EQ(s.Tick(), t);
  WaitSoundDone();
  EXPECT_EQ(s.speaker.changes, (Changes{On(t, 36), On(t + 1, 1492), Off(t + 145)}));
}

// With 32 entries waiting, a further one waits until the first of them has started.
TEST(QueueEntry, TheThirtyThirdEntryWaitsForTheFirstToStart) {
  VirtualSound s;
  const std::int64_t t = s.Tick();
  for (int i = 0; i < 32; ++i) Tone(1000, 1);  // 32 FastTicks each
  EXPECT_EQ(s.Tick(), t);
  EXPECT_EQ(s.core.Look().count, 32);
  Tone(1000, 1);
  EXPECT_EQ(s.Tick(), t + 1);  // the first started at t + 1
  EXPECT_EQ(s.core.Look().count, 32);
  Beep();
  EXPECT_EQ(s.Tick(), t + 33);  // the second started at t + 33
  EXPECT_EQ(s.core.Look().count, 32);
  // The wait blocked: a handful of waits, not one per tick.
  EXPECT_LE(s.foreground.waits, 4);
}

TEST(QueueEntry, AFullQueueKeptByAStoppedPlayerIsSoundedRatherThanWaitedForForever) {
  VirtualSound s;
  for (int i = 0; i < 33; ++i) Tone(1000, 1);
  StopSound();
  EXPECT_EQ(s.core.Look().count, 32);
  const std::int64_t t = s.Tick();
  Tone(2000, 1);
  EXPECT_EQ(s.Tick(), t + 1);
  EXPECT_TRUE(s.core.Look().running);
}

TEST(WaitSoundDone, ReturnsAtOnceWhenNothingSounds) {
  VirtualSound s;
  const std::int64_t t = s.Tick();
  WaitSoundDone();
  EXPECT_EQ(s.Tick(), t);
  EXPECT_TRUE(s.speaker.changes.empty());
}

// The end waits for the queued tones where they are heard; for silence it stops the player where
// it stands, and everything up to then is as it would have been.
TEST(WaitSoundDone, WaitsForTheQueueOnlyWhereTheSpeakerIsHeard) {
  const struct {
    bool heard;
    std::int64_t endTick;  // where the wait ended; ticks counted from the first tone's queueing
    Changes changes;
  } cases[] = {
      {true, 417, Changes{On(0, 36), On(1, 1325), On(225, 1590), Off(417)}},
      {false, 100, Changes{On(0, 36), On(1, 1325), Off(100)}},
  };
  for (const auto& c : cases) {
    VirtualSound s;
    s.speaker.heard = c.heard;
    const std::int64_t t = s.Tick();
    Tone(900, 7);
    Tone(750, 6);
    s.AdvanceTicks(100);
    WaitSoundDone();
    EXPECT_EQ(s.Tick() - t, c.endTick) << c.heard;
    EXPECT_FALSE(s.core.Look().running) << c.heard;
    Changes changes = s.speaker.changes;
    for (platform::SpeakerChange& change : changes) change.tick -= t;
    EXPECT_EQ(changes, c.changes) << c.heard;
  }
}

// Every way of driving the player, every tick, only the ticks at which a phase ends, or those
// always late, gives the same sound and the same waits: the foreground catches the player up to
// the present before it looks, so it never sees a player that lags behind the clock.
TEST(TickSources, SleepingOrLateMatchesTickByTick) {
  auto script = [](VirtualSound& s) {
    std::vector<std::int64_t> seen;
    Tone(900, 7);
    Tone(750, 6);
    s.AdvanceTicks(300);
    for (int i = 0; i < 40; ++i) Tone(300 + 10 * i, 0.5 + i % 3);
    seen.push_back(s.Tick());
    // Stops just after phase ends, before a late player would have run them.
    for (std::int64_t after : {57, 17, 1, 2, 33}) {
      s.AdvanceTicks(after);
      StopSound();
      seen.push_back(s.core.Look().count);
      Beep();
      Tone(1000, 0.1);
    }
    PlayMusic("MF T255 L64 CDEFGAB");
    seen.push_back(s.Tick());
    WaitSoundDone();
    seen.push_back(s.Tick());
    return seen;
  };
  VirtualSound reference(true);
  const std::vector<std::int64_t> seenA = script(reference);
  const std::vector<platform::SpeakerChange> a = reference.speaker.changes;
  EXPECT_GT(a.size(), 40u);
  for (std::int64_t late : {0, 1, 5, 16}) {
    VirtualSound other(false, late);
    EXPECT_EQ(script(other), seenA) << late;
    EXPECT_EQ(other.speaker.changes, a) << late;
  }
}

}  // namespace
}  // namespace vkar
