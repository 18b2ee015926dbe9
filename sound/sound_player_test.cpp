// The player's FastTick state machine on its own, tick by tick.

#include "sound/sound_player.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vkar {
namespace {

struct Sounded {
  int tick;
  int divisor;  // -1: stopped
  bool operator==(const Sounded&) const = default;
};

void PrintTo(const Sounded& s, std::ostream* out) { *out << s.tick << ":" << s.divisor; }

// Runs the player tick by tick until it stops (at most `limit` ticks) and lists what it sounded.
std::vector<Sounded> RunPlayer(SoundPlayer& player, NoteQueue& queue, LowWaterEvent& event, int limit) {
  std::vector<Sounded> out;
  for (int tick = 1; tick <= limit && player.Running(); ++tick) {
    const PlayerTick step = player.Tick(queue, event);
    if (step.sounded) out.push_back({tick, step.divisor});
    if (step.stopped) out.push_back({tick, -1});
  }
  return out;
}

TEST(SoundPlayer, StartsSilentAndTakesTheFirstEntryAtTheNextTick) {
  SoundPlayer player;
  EXPECT_EQ(player.Start(), 36);
  EXPECT_TRUE(player.Running());
  EXPECT_EQ(player.RemainingFastTicks(), 1u);
  EXPECT_EQ(player.PendingGapFastTicks(), 0);
  EXPECT_EQ(player.FastTicksToClockTick(), 32);

  NoteQueue queue;
  LowWaterEvent event;
  queue.Append(NoteEntry{1000, 3, 2});
  const PlayerTick first = player.Tick(queue, event);
  EXPECT_TRUE(first.took);
  EXPECT_TRUE(first.sounded);
  EXPECT_EQ(first.divisor, 1000);
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(player.RemainingFastTicks(), 3u);
  EXPECT_EQ(player.PendingGapFastTicks(), 2);
}

TEST(SoundPlayer, SoundsEachEntryForItsSoundTimeThenItsGapThenStops) {
  SoundPlayer player;
  NoteQueue queue;
  LowWaterEvent event;
  queue.Append(NoteEntry{1000, 3, 2});
  queue.Append(NoteEntry{2000, 4, 0});
  queue.Append(NoteEntry{3000, 1, 1});
  player.Start();
  // tick 1: 1000 for 3; tick 4: gap for 2; tick 6: 2000 for 4; tick 10: 3000 for 1; tick 11:
  // gap for 1; tick 12: nothing waits, the player stops.
  EXPECT_EQ(RunPlayer(player, queue, event, 100),
            (std::vector<Sounded>{{1, 1000}, {4, 36}, {6, 2000}, {10, 3000}, {11, 36}, {12, -1}}));
  EXPECT_FALSE(player.Running());
}

TEST(SoundPlayer, DivisorsBelowTheSilencePitchSoundAsIt) {
  SoundPlayer player;
  NoteQueue queue;
  LowWaterEvent event;
  for (int divisor : {0, 1, 35, 36, 37}) queue.Append(NoteEntry{static_cast<std::uint16_t>(divisor), 1, 0});
  player.Start();
  EXPECT_EQ(RunPlayer(player, queue, event, 100),
            (std::vector<Sounded>{{1, 36}, {2, 36}, {3, 36}, {4, 36}, {5, 37}, {6, -1}}));
}

TEST(SoundPlayer, DividerPassesOnAClockTickEvery32FastTicks) {
  SoundPlayer player;
  NoteQueue queue;
  LowWaterEvent event;
  queue.Append(NoteEntry{1000, 100, 0});
  player.Start();
  std::vector<int> clockTicks;
  for (int tick = 1; tick <= 100; ++tick) {
    if (player.Tick(queue, event).clockTick) clockTicks.push_back(tick);
  }
  EXPECT_EQ(clockTicks, (std::vector<int>{32, 64, 96}));
}

TEST(SoundPlayer, LowWaterTestSeesTheCountAfterTheEntryTaken) {
  SoundPlayer player;
  NoteQueue queue;
  LowWaterEvent event;
  event.Arm(3, nullptr);  // occurs when 2 are left waiting
  event.Enable();
  for (int i = 0; i < 5; ++i) queue.Append(NoteEntry{1000, 1, 0});
  player.Start();
  std::vector<int> pendingAt;
  for (int tick = 1; tick <= 5; ++tick) {
    if (player.Tick(queue, event).lowWater) pendingAt.push_back(tick);
  }
  // Taking the 3rd entry leaves 2 waiting.
  EXPECT_EQ(pendingAt, (std::vector<int>{3}));
  EXPECT_TRUE(event.pending);
}

// Skipping the counting-down ticks gives the state that running them one by one gives.
TEST(SoundPlayer, SkipTicksMatchesTickByTick) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    SoundPlayer a;
    SoundPlayer b;
    NoteQueue qa;
    NoteQueue qb;
    LowWaterEvent ea;
    LowWaterEvent eb;
    const NoteEntry entry{1000, 1 + static_cast<std::uint32_t>(random() % 300),
                          static_cast<std::uint16_t>(random() % 50)};
    qa.Append(entry);
    qb.Append(entry);
    a.Start();
    b.Start();
    for (int i = 0; i < static_cast<int>(random() % 40); ++i) {
      a.Tick(qa, ea);
      b.Tick(qb, eb);
    }
    const std::uint64_t quiet = b.TicksToPhaseEnd() - 1;
    const std::uint64_t count = quiet == 0 ? 0 : random() % (quiet + 1);
    for (std::uint64_t i = 0; i < count; ++i) {
      const PlayerTick step = a.Tick(qa, ea);
      ASSERT_FALSE(step.sounded || step.stopped || step.took);
    }
    b.SkipTicks(count);
    EXPECT_EQ(a.RemainingFastTicks(), b.RemainingFastTicks());
    EXPECT_EQ(a.PendingGapFastTicks(), b.PendingGapFastTicks());
    EXPECT_EQ(a.FastTicksToClockTick(), b.FastTicksToClockTick());
    EXPECT_EQ(a.TicksToPhaseEnd(), b.TicksToPhaseEnd());
  }
}

}  // namespace
}  // namespace vkar
