// The ALSA path without a sound card: a configuration of our own routes the device into a file
// (ALSA's file plugin in front of its null device), and the bytes that reach the file must be
// exactly the renderer's samples for the same changes.

#include "platform/audio/speaker_alsa.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/renderer.h"
#include "platform/audio/stream.h"
#include "platform/testing/audio_measure.h"
#include "platform/time/clock.h"
#include "platform/time/tick_grid.h"

namespace platform {
namespace {

std::string FileDeviceConfig(const std::string& path) {
  return "pcm.vkar_file {\n"
         "  type file\n"
         "  slave { pcm { type null } }\n"
         "  file \"" + path + "\"\n"
         "  format \"raw\"\n"
         "}\n";
}

TEST(AlsaSpeaker, TheDeviceGetsTheRenderersSamples) {
  const std::string path = std::string(::testing::TempDir()) + "vkar_alsa_" + std::to_string(getpid()) + ".raw";
  const std::string config = FileDeviceConfig(path);
  std::unique_ptr<AudioSink> sink = OpenAlsaSink("vkar_file", config.c_str());
  ASSERT_TRUE(sink) << "the file device did not open";

  // A grid laid well before now, as in a program that has been running for a while.
  const std::int64_t origin = NowNs() - 10'000'000'000;
  AudioStream::Figures figures;
  std::int64_t t = 0;
  std::vector<SpeakerChange> changes;
  {
    AudioStream stream(std::move(sink), origin);
    // Stamped as the player stamps them: with the present tick, as they are given.
    t = FastTickAt(NowNs(), origin);
    changes = {{t, 36, true},       {t + 1, 1325, true},   {t + 60, 1590, true},
               {t + 100, 36, true}, {t + 110, 2711, true}, {t + 150, 0, false}};
    for (const SpeakerChange& c : changes) stream.Change(c);
    // Part of it is written at the stream's own pace, the rest when it is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    stream.Close();
    figures = stream.Counts();
  }
  EXPECT_EQ(figures.runs, 1);
  EXPECT_EQ(figures.changesLost, 0);

  std::ifstream in(path, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(bytes.size() % 2, 0u);
  const std::size_t count = bytes.size() / 2;
  EXPECT_EQ(static_cast<std::int64_t>(count), figures.samplesWritten);

  AudioRenderer renderer;
  renderer.SkipTo(figures.firstSampleOfLastRun);
  for (const SpeakerChange& c : changes) renderer.Queue(c);
  std::vector<std::int16_t> expected(count);
  renderer.Render(expected.data(), count);
  const std::vector<std::int16_t> got = DecodeS16le(bytes, 0);
  EXPECT_TRUE(got == expected);
  // The run was laid the latency behind the moment its first change was taken up, so that change
  // falls no more than the latency after its start. (How soon the writer took it up depends on
  // the machine's load, so only the bound is certain.)
  const std::int64_t lead = AudioRenderer::SampleOfTick(t) - figures.firstSampleOfLastRun;
  EXPECT_LE(lead, AudioStream::kLatencyNs * 48 / 1'000'000 + 1);
  EXPECT_TRUE(renderer.Idle());
  int loud = 0;
  for (std::int16_t s : got) loud += (s > 1000 || s < -1000);
  EXPECT_GT(loud, 5'000);
  std::remove(path.c_str());
}

TEST(AlsaSpeaker, ADeviceThatDoesNotExistIsNoSpeaker) {
  EXPECT_FALSE(OpenAlsaSpeaker("vkar_no_such_device", "pcm.other { type null }\n"));
  EXPECT_FALSE(OpenAlsaSpeaker("vkar_no_such_device"));
}

}  // namespace
}  // namespace platform
