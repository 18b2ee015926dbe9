// PlayMusic, the music state between texts, and the low-water event, on virtual time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "errors/expect_raises.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "sound/virtual_sound_fixture.h"

namespace vkar {
namespace {

constexpr const char* kPrefix = "MB L4 T160 O3";
constexpr const char* kPieces[4] = {
    "D    DD<A8B8>C# D8C#8<BA.>D C#<BAB8A8 G8F#8ED.",
    ">D   DD<A8B8>C# D8C#8<BA.>D C#<BAB8AF G8F#8ED.",
    "D    ABAG#      A2.D        AAB>C     D2.C#     DC#<BB",
    "A2.B BAB8A8G    F#2.>D      C#<BAB8A8 G8F#8ED2. P2>",
};

// What the refill handler saw, for the tests to look at.
struct Refills {
  VirtualSound* sound = nullptr;
  std::vector<std::int64_t> ranAtTick;
  std::vector<int> countWhenRun;
  int next = 1;
  bool queueMusic = true;
};
Refills refills;

void RefillHandler() {
  refills.ranAtTick.push_back(refills.sound->Tick());
  refills.countWhenRun.push_back(refills.sound->core.Look().count);
  if (!refills.queueMusic) return;
  PlayMusic(kPieces[refills.next]);
  refills.next = (refills.next + 1) % 4;
}

class MusicPlay : public ::testing::Test {
 protected:
  MusicPlay() {
    refills = Refills{};
    refills.sound = &s;
  }
  ~MusicPlay() override { refills.sound = nullptr; }

  // Waits at check points, as the completion notice's key wait does, for `ticks` FastTicks.
  void WaitAtCheckPoints(std::int64_t ticks) {
    const std::int64_t until = s.Tick() + ticks;
    for (;;) {
      EventCheck();
      if (s.Tick() >= until) return;
      s.foreground.Wait(false, platform::FastTickDeadlineNs(until, 0));
    }
  }

  VirtualSound s;
};

// The entries the speaker sounded, as (tick, divisor) of each note start after the first.
std::vector<std::uint16_t> SoundedPitches(const std::vector<platform::SpeakerChange>& changes) {
  std::vector<std::uint16_t> pitches;
  for (std::size_t i = 1; i < changes.size(); ++i) {
    if (changes[i].on && changes[i].divisor != 36) pitches.push_back(changes[i].divisor);
  }
  return pitches;
}

TEST_F(MusicPlay, FirstHymnPieceQueuesTwentyNotesInTheBackground) {
  const std::int64_t t = s.Tick();
  PlayMusic(std::string(kPrefix) + kPieces[0]);
  EXPECT_EQ(s.Tick(), t);  // background: returned at once
  EXPECT_EQ(s.core.Look().count, 20);
  WaitSoundDone();
  const std::vector<std::uint16_t> expected{2008, 2008, 2008, 2711, 2410, 2127, 2008, 2127, 2410, 2711,
                                            2008, 2127, 2410, 2711, 2410, 2711, 3013, 3190, 3615, 4017};
  EXPECT_EQ(SoundedPitches(s.speaker.changes), expected);
  EXPECT_EQ(s.speaker.changes.back(), Off(t + 1 + 3706));
  EXPECT_EQ(Music().octave, 2);
}

TEST_F(MusicPlay, NotesAreSoundedForSoundTimeThenSilentForTheGap) {
  const std::int64_t t = s.Tick();
  PlayMusic("MB T160 O3 D P2 D8");
  WaitSoundDone();
  EXPECT_EQ(s.speaker.changes,
            (std::vector<platform::SpeakerChange>{On(t, 36), On(t + 1, 2008), On(t + 192, 36), On(t + 219, 36),
                                                  On(t + 601, 36), On(t + 655, 2008), On(t + 751, 36),
                                                  Off(t + 764)}));
}

// Foreground mode returns once nothing waits and the phase under way has at most 10 ticks left.
TEST_F(MusicPlay, ForegroundReturnsTenTicksBeforeTheLastPhaseEnds) {
  const std::int64_t t = s.Tick();
  PlayMusic("T120 L4 C");  // 255 sounding, 36 gap; taken at t + 1
  EXPECT_EQ(s.Tick(), t + 1 + 245);
  SharedSoundPlayer::View view = s.core.Look();
  EXPECT_EQ(view.remainingFastTicks, 10u);
  EXPECT_EQ(view.pendingGapFastTicks, 36);

  s.speaker.changes.clear();
  const std::int64_t u = s.Tick();
  PlayMusic("ML C C");  // the first note's 10 ticks, then two legato quarters of 291
  EXPECT_EQ(s.Tick(), u + 10 + 36 + 291 + 281);
  EXPECT_FALSE(Music().background);
}

TEST_F(MusicPlay, ForegroundReturnsAtOnceWhenThePlayerStops) {
  PlayMusic("MB C");
  StopSound();
  const std::int64_t t = s.Tick();
  PlayMusic("MF");  // nothing queued, nothing sounding
  EXPECT_EQ(s.Tick(), t);
}

TEST_F(MusicPlay, BackgroundModeStaysSetAndLaterNotesFollow) {
  PlayMusic("MB T160 O3 D");
  const std::int64_t t = s.Tick();
  PlayMusic("E");
  EXPECT_EQ(s.Tick(), t);
  EXPECT_EQ(s.core.Look().count, 2);
  WaitSoundDone();
  EXPECT_EQ(SoundedPitches(s.speaker.changes), (std::vector<std::uint16_t>{2008, 1807}));
}

// More notes than there is room for make PlayMusic wait in background mode too, until its last
// note is queued.
TEST_F(MusicPlay, ALongTextWaitsForRoomInTheBackground) {
  const std::int64_t t = s.Tick();
  PlayMusic("MB ML T255 L64 " + std::string(40, 'C'));  // 40 notes of 8 FastTicks
  // 32 fit at once; each further one waits for an entry to start: the 8 left over at t + 1,
  // t + 9, ..., t + 57.
  EXPECT_EQ(s.Tick(), t + 57);
  EXPECT_EQ(s.core.Look().count, 32);
}

TEST_F(MusicPlay, ABadItemRaisesOutOfRangeAndKeepsWhatCameBefore) {
  ExpectRaises(kOutOfRange, Position::PlayMusic, [] { PlayMusic("MB O2 C D E# F"); });
  EXPECT_EQ(s.core.Look().count, 2);
  EXPECT_TRUE(Music().background);
  EXPECT_EQ(Music().octave, 2);
}

TEST_F(MusicPlay, ResetMusicStopsTheSoundKeepsTheQueueAndRestoresTheDefaults) {
  PlayMusic("MB T200 O2 L8 MS CDEFG");
  s.AdvanceTicks(30);
  ResetMusic();
  const SharedSoundPlayer::View view = s.core.Look();
  EXPECT_FALSE(view.running);
  EXPECT_EQ(view.count, 4);
  EXPECT_FALSE(s.speaker.changes.back().on);
  const MusicState defaults;
  EXPECT_EQ(Music().background, defaults.background);
  EXPECT_EQ(Music().octave, defaults.octave);
  EXPECT_EQ(Music().tempo, defaults.tempo);
  EXPECT_EQ(Music().wholeTimeFastTicks, defaults.wholeTimeFastTicks);
  EXPECT_EQ(Music().defaultLength, defaults.defaultLength);
  EXPECT_EQ(Music().style, defaults.style);
}

// With the event armed with 5, it occurs when the 16th of 20 notes starts (4 left waiting); the
// handler runs at the next check point and the notes it queues do not make it occur again.
TEST_F(MusicPlay, LowWaterOccursWhenTheSixteenthOfTwentyNotesStarts) {
  const std::int64_t t = s.Tick();
  PlayMusic(std::string(kPrefix) + kPieces[0]);
  ArmLowWater(5, &RefillHandler);
  EnableLowWater();
  // The 16th note of the first piece starts after the first 15: 218 * 9 + 109 * 5 + 327 = 2834.
  WaitAtCheckPoints(2834);
  EXPECT_TRUE(refills.ranAtTick.empty());
  EXPECT_FALSE(s.core.Look().lowWater.pending);
  WaitAtCheckPoints(1);
  ASSERT_EQ(refills.ranAtTick.size(), 1u);
  EXPECT_EQ(refills.ranAtTick[0], t + 1 + 2834);
  EXPECT_EQ(refills.countWhenRun[0], 4);
  EXPECT_EQ(s.core.Look().count, 4 + 21);
  // The next refill comes when the 17th note of the second piece starts: after the rest of the
  // first piece (3706 - 2834) and the second's first 16 notes (218 * 10 + 109 * 5 + 327).
  refills.queueMusic = false;
  WaitAtCheckPoints(872 + 3052 + 50);
  ASSERT_EQ(refills.ranAtTick.size(), 2u);
  EXPECT_EQ(refills.ranAtTick[1], t + 1 + 2834 + 872 + 3052);
  EXPECT_EQ(refills.countWhenRun[1], 4);
  EXPECT_FALSE(s.core.Look().lowWater.held);
  EXPECT_TRUE(s.core.Look().lowWater.enabled);
}

TEST_F(MusicPlay, ThreeNotesNeverMakeTheEventOccur) {
  ArmLowWater(5, &RefillHandler);
  EnableLowWater();
  PlayMusic("MB CDE");
  WaitAtCheckPoints(2000);
  EXPECT_TRUE(refills.ranAtTick.empty());
  EXPECT_FALSE(s.core.Look().lowWater.pending);
}

// A tone queued behind waiting music sounds after it and counts as an entry for the event.
TEST_F(MusicPlay, AToneBehindMusicCountsForTheEvent) {
  refills.queueMusic = false;
  PlayMusic("MB T160 O3 DDDD");
  Tone(1000, 1);
  ArmLowWater(1, &RefillHandler);  // occurs when an entry starts and leaves none waiting
  EnableLowWater();
  WaitAtCheckPoints(5 * 218);
  ASSERT_EQ(refills.ranAtTick.size(), 1u);
  EXPECT_EQ(SoundedPitches(s.speaker.changes), (std::vector<std::uint16_t>{2008, 2008, 2008, 2008, 1193}));
}

TEST_F(MusicPlay, AnOccurrenceWhileTheEventIsOffIsLost) {
  ArmLowWater(1, &RefillHandler);
  PlayMusic("MB CD");
  s.AdvanceTicks(400);  // D started and left none waiting, with the event off
  EnableLowWater();
  WaitAtCheckPoints(100);
  EXPECT_TRUE(refills.ranAtTick.empty());
}

TEST_F(MusicPlay, DisableDropsThePendingOccurrenceAndTheHandler) {
  ArmLowWater(1, &RefillHandler);
  EnableLowWater();
  PlayMusic("MB CD");
  s.AdvanceTicks(400);
  EXPECT_TRUE(s.core.Look().lowWater.pending);
  DisableLowWater();
  WaitAtCheckPoints(10);
  EXPECT_TRUE(refills.ranAtTick.empty());
  const LowWaterEvent event = s.core.Look().lowWater;
  EXPECT_FALSE(event.enabled || event.held || event.pending);
  EXPECT_EQ(event.handler, nullptr);
}

// The whole hymn refilled from the event, piece after piece, with no pause between the pieces.
TEST_F(MusicPlay, TheHymnRepeatsWithoutGaps) {
  const std::int64_t t = s.Tick();
  PlayMusic(std::string(kPrefix) + kPieces[0]);
  ArmLowWater(5, &RefillHandler);
  EnableLowWater();
  WaitAtCheckPoints(17331 + 3706 + 100);
  // Pieces 2, 3, 4, then 1 again, then 2 as the second pass begins.
  ASSERT_GE(refills.ranAtTick.size(), 5u);
  for (int count : refills.countWhenRun) EXPECT_EQ(count, 4);
  EXPECT_TRUE(s.core.Look().running);
  // The player never stopped, and the fifth piece (the first again) began one pass after it.
  for (const auto& change : s.speaker.changes) EXPECT_TRUE(change.on);
  EXPECT_EQ(refills.ranAtTick[0], t + 1 + 2834);
  EXPECT_EQ(refills.ranAtTick[4] - refills.ranAtTick[0], 17331);
  EXPECT_EQ(Music().octave, 2);
}

}  // namespace
}  // namespace vkar
