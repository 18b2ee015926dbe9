// The sound path's cost and accuracy while the hymn's four pieces (one pass: 17,331 FastTicks,
// 29.75 s) play through the real tick thread into a WAV file: the process's CPU time against
// the wall time, how often the two sound threads woke, and how far the sequence's end lies from
// where the ideal grid puts it.

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_options.h"
#include "bench/thread_switches.h"
#include "platform/audio/renderer.h"
#include "platform/audio/speaker_wav.h"
#include "platform/testing/blocking_foreground.h"
#include "platform/time/clock.h"
#include "platform/time/tick_grid.h"
#include "platform/time/tick_thread.h"
#include "sound/shared_sound_player.h"
#include "sound/sound.h"
#include "bench_hymn.h"

namespace {

using bench::kHymn;
constexpr std::int64_t kHymnTicks = 17'331;

// Passes every change on to the WAV speaker and remembers the last, with the moment it came.
class Watch final : public platform::Speaker {
 public:
  explicit Watch(platform::Speaker& inner) : inner_(inner) {}
  void Change(const platform::SpeakerChange& change) override {
    last = change;
    lastArrivedNs = platform::NowNs();
    inner_.Change(change);
  }
  platform::SpeakerChange last;
  std::int64_t lastArrivedNs = 0;

 private:
  platform::Speaker& inner_;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const std::string path = options.Argument(0, "/tmp/vkar_sound_wav_cpu.wav");
  platform::ProgramStartNs();
  std::unique_ptr<platform::Speaker> wav = platform::OpenWavSpeaker(path.c_str());
  if (!wav) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  Watch watch(*wav);
  platform::BlockingForeground foreground;
  platform::SetForeground(&foreground);
  std::int64_t startTick = 0;
  double cpu = 0.0;
  double wall = 0.0;
  long long writerSwitches = 0;
  long long tickSwitches = 0;
  {
    platform::TickThread ticks;
    vkar::SharedSoundPlayer core(ticks, watch);
    vkar::UseSound(&core);
    const long long writerBefore = bench::ThreadSwitches("vkar-audio");
    const long long ticksBefore = bench::ThreadSwitches("vkar-ticks");
    const double cpuBefore = CpuSeconds();
    const std::int64_t wallBefore = platform::NowNs();
    startTick = platform::FastTickAt(wallBefore, platform::ProgramStartNs());
    vkar::PlayMusic(kHymn);
    vkar::WaitSoundDone();
    wall = static_cast<double>(platform::NowNs() - wallBefore) / 1e9;
    cpu = CpuSeconds() - cpuBefore;
    writerSwitches = bench::ThreadSwitches("vkar-audio") - writerBefore;
    tickSwitches = bench::ThreadSwitches("vkar-ticks") - ticksBefore;
    ticks.Stop();
    vkar::UseSound(nullptr);
  }
  wav->Close();
  platform::SetForeground(nullptr);

  const std::int64_t idealEnd = startTick + 1 + kHymnTicks;
  const std::int64_t idealEndNs = platform::FastTickDeadlineNs(idealEnd, platform::ProgramStartNs());
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const auto wavBytes = static_cast<long long>(file.tellg());
  std::printf("hymn, one pass, into %s\n", path.c_str());
  std::printf("  wall %.3f s, CPU %.3f s: %.3f %% of one core\n", wall, cpu, 100.0 * cpu / wall);
  std::printf("  context switches: audio writer %lld, tick thread %lld\n", writerSwitches, tickSwitches);
  std::printf("  end of the sequence: tick %lld, ideal %lld: drift %lld ticks\n",
              static_cast<long long>(watch.last.tick), static_cast<long long>(idealEnd),
              static_cast<long long>(watch.last.tick - idealEnd));
  std::printf("  the stop reached the speaker %.3f ms after its ideal moment\n",
              static_cast<double>(watch.lastArrivedNs - idealEndNs) / 1e6);
  bench::Figure(options, "sound_hymn_cpu_percent", 100.0 * cpu / wall);
  bench::Figure(options, "wav_writer_switches", static_cast<double>(writerSwitches));
  bench::Figure(options, "hymn_drift_ticks", static_cast<double>(watch.last.tick - idealEnd));
  bench::Figure(options, "hymn_stop_late_ms", static_cast<double>(watch.lastArrivedNs - idealEndNs) / 1e6);
  std::printf("  WAV: %lld bytes, %.3f s of samples\n", wavBytes,
              static_cast<double>(wavBytes - 44) / 2.0 / static_cast<double>(platform::kSampleRateHz));
  return 0;
}
