// How often the audio writer wakes while the hymn's four pieces (one pass, 29.75 s) play through
// the real tick thread into the ALSA path. No sound card is needed: ALSA's own configuration
// routes the device into its file plugin in front of its null device, so every call the program
// makes into libasound is the real one; only nothing is heard. The device's period (what it
// asks to be fed at a time) is printed beside the writer's wake-ups.

#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_options.h"
#include "bench/thread_switches.h"
#include "platform/audio/speaker_alsa.h"
#include "platform/audio/stream.h"
#include "platform/testing/blocking_foreground.h"
#include "platform/time/clock.h"
#include "platform/time/tick_thread.h"
#include "sound/shared_sound_player.h"
#include "sound/sound.h"
#include "bench_hymn.h"

namespace {

using bench::kHymn;

std::string NullDeviceConfig(const std::string& file) {
  return "pcm.vkar_null {\n"
         "  type file\n"
         "  slave { pcm { type null } }\n"
         "  file \"" + file + "\"\n"
         "  format \"raw\"\n"
         "}\n";
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const std::string config = NullDeviceConfig(options.Argument(0, "/dev/null"));
  platform::ProgramStartNs();
  std::unique_ptr<platform::AudioSink> sink = platform::OpenAlsaSink("vkar_null", config.c_str());
  if (!sink) {
    std::fprintf(stderr, "ALSA's null device did not open\n");
    return 1;
  }
  const platform::StreamPace pace = sink->Pace();
  platform::AudioStream stream(std::move(sink), platform::ProgramStartNs());
  platform::BlockingForeground foreground;
  platform::SetForeground(&foreground);
  double wall = 0.0;
  long long switches = 0;
  {
    platform::TickThread ticks;
    vkar::SharedSoundPlayer core(ticks, stream);
    vkar::UseSound(&core);
    const long long before = bench::ThreadSwitches("vkar-audio");
    const std::int64_t wallBefore = platform::NowNs();
    vkar::PlayMusic(kHymn);
    vkar::WaitSoundDone();
    wall = static_cast<double>(platform::NowNs() - wallBefore) / 1e9;
    switches = bench::ThreadSwitches("vkar-audio") - before;
    ticks.Stop();
    vkar::UseSound(nullptr);
  }
  stream.Close();
  platform::SetForeground(nullptr);
  const platform::AudioStream::Figures figures = stream.Counts();

  std::printf("hymn, one pass, into ALSA's null device\n");
  std::printf("  fed %zu samples (%.1f ms) at a time, %.0f ms ahead of playing\n", pace.chunk,
              1e3 * static_cast<double>(pace.chunk) / 48'000.0, static_cast<double>(pace.aheadNs) / 1e6);
  std::printf("  audio writer: %lld context switches in %.3f s, %.1f per second\n", switches, wall,
              static_cast<double>(switches) / wall);
  std::printf("  changes lost: %lld\n", static_cast<long long>(figures.changesLost));
  bench::Figure(options, "alsa_writer_wakeups_per_s", static_cast<double>(switches) / wall);
  return 0;
}
