// End to end on the real clock: the tick thread drives the player into the log backend and into
// the WAV backend, and the foreground blocks in its waits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/renderer.h"
#include "platform/audio/speaker_log.h"
#include "platform/audio/speaker_wav.h"
#include "platform/testing/audio_measure.h"
#include "platform/testing/blocking_foreground.h"
#include "platform/testing/temp_file_fixture.h"
#include "platform/time/tick_grid.h"
#include "platform/time/tick_thread.h"
#include "sound/music.h"
#include "sound/shared_sound_player.h"
#include "sound/sound.h"

namespace vkar {
namespace {

using platform::ReadAll;
using platform::TempPath;

// The program's sound on the real tick thread, with a foreground that blocks.
class RealSound {
 public:
  explicit RealSound(platform::Speaker& speaker) : core(ticks, speaker) {
    platform::SetForeground(&foreground);
    UseSound(&core);
    Music() = MusicState{};
  }
  ~RealSound() {
    ticks.Stop();
    UseSound(nullptr);
    platform::SetForeground(nullptr);
  }
  RealSound(const RealSound&) = delete;
  RealSound& operator=(const RealSound&) = delete;

  std::int64_t Tick() { return platform::FastTickAt(ticks.NowNs(), ticks.OriginNs()); }

  platform::TickThread ticks;
  platform::BlockingForeground foreground;
  SharedSoundPlayer core;
};

TEST(RealTicks, OpeningTonesIntoTheLog) {
  const std::string path = TempPath("tones.log");
  std::unique_ptr<platform::Speaker> log = platform::OpenLogSpeaker(path.c_str());
  ASSERT_TRUE(log);
  {
    RealSound sound(*log);
    Tone(900, 7);
    Tone(750, 6);
    WaitSoundDone();
    EXPECT_FALSE(sound.core.Running());
    // The wait blocked: a few wake-ups, not one per tick of the 417.
    EXPECT_LT(sound.foreground.waits, 10);
  }
  log->Close();
  std::istringstream lines(ReadAll(path));
  std::vector<std::string> words;
  for (std::string word; lines >> word;) words.push_back(word);
  ASSERT_EQ(words.size(), 8u);
  const long long t = std::stoll(words[0]);
  // Every change carries its own tick: the sequence is exact however the thread woke.
  EXPECT_EQ(words[1], "36");
  EXPECT_EQ(std::stoll(words[2]), t + 1);
  EXPECT_EQ(words[3], "1325");
  EXPECT_EQ(std::stoll(words[4]), t + 225);
  EXPECT_EQ(words[5], "1590");
  EXPECT_EQ(std::stoll(words[6]), t + 417);
  EXPECT_EQ(words[7], "off");
  std::remove(path.c_str());
}

TEST(RealTicks, PauseAndForegroundMusicBlockUntilTheirTime) {
  platform::SilentSpeaker silent;
  RealSound sound(silent);
  const std::int64_t start = platform::ClockTickAt(sound.ticks.NowNs(), sound.ticks.OriginNs());
  Pause(0.2);  // 4 ClockTicks
  const std::int64_t end = platform::ClockTickAt(sound.ticks.NowNs(), sound.ticks.OriginNs());
  EXPECT_GE(end - start, 4);
  EXPECT_LT(sound.foreground.waits, 12);
  const std::int64_t t = sound.Tick();
  PlayMusic("T255 L32 ML CDE");  // three notes of 548 div 32 = 17 FastTicks, in the foreground
  EXPECT_GE(sound.Tick(), t + 1 + 3 * 17 - 10);
  EXPECT_EQ(sound.core.Look().count, 0);
}

TEST(RealTicks, ATonesPitchAndLengthInTheWav) {
  const std::string path = TempPath("tone.wav");
  std::unique_ptr<platform::Speaker> wav = platform::OpenWavSpeaker(path.c_str());
  ASSERT_TRUE(wav);
  std::int64_t t = 0;
  {
    RealSound sound(*wav);
    t = sound.Tick();
    Tone(900, 7);
    WaitSoundDone();
  }
  wav->Close();
  const std::string bytes = ReadAll(path);
  ASSERT_GT(bytes.size(), 44u);
  const std::vector<std::int16_t> samples = platform::DecodeS16le(bytes, 44);
  std::size_t first = 0;
  while (first < samples.size() && std::abs(samples[first]) < 2000) ++first;
  std::size_t last = samples.size() - 1;
  while (last > first && std::abs(samples[last]) < 2000) --last;
  ASSERT_LT(first, last);
  // The file's time line starts at the program start: the tone starts on the sample of a tick,
  // the one after Tone was called. That is t + 1 unless the tick moved on between reading t and
  // the call (a thread put off on a busy machine), so a few ticks later are taken too.
  bool onATick = false;
  for (std::int64_t tick = t + 1; tick <= t + 4; ++tick) {
    const auto onset = static_cast<double>(platform::AudioRenderer::SampleOfTick(tick));
    onATick = onATick || std::abs(static_cast<double>(first) - onset) <= 1.0;
  }
  EXPECT_TRUE(onATick) << "the tone starts at sample " << first << ", ticks from t + 1 at "
                       << platform::AudioRenderer::SampleOfTick(t + 1) << ", one every "
                       << platform::AudioRenderer::SampleOfTick(t + 2) - platform::AudioRenderer::SampleOfTick(t + 1);
  // 224 FastTicks: 0.3845 s; the last edge lies within a half period (27 samples) of the end.
  EXPECT_NEAR(static_cast<double>(last - first), 224 * 2048 * 48'000.0 / 1'193'182, 30.0);
  const std::vector<double> crossings = platform::RisingZeroCrossings(samples, first + 1'000, last - 1'000);
  ASSERT_GT(crossings.size(), 100u);
  const double hz = platform::PitchHz(crossings, 48'000.0);
  EXPECT_NEAR(hz, 1'193'182.0 / 1325, 0.5);  // 900.5 Hz
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vkar
