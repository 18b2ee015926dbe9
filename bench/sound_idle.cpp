// What the sound costs while nothing sounds: after a short tone has played out (into a WAV
// file, so that both the tick thread and the audio writer exist), every thread's wake-ups
// (context switches) and CPU time are counted over 5 seconds of silence.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/audio/speaker_wav.h"
#include "platform/testing/blocking_foreground.h"
#include "platform/time/clock.h"
#include "platform/time/tick_thread.h"
#include "sound/shared_sound_player.h"
#include "sound/sound.h"

namespace {

struct ThreadFigures {
  long long switches = 0;  // voluntary and involuntary context switches
  long long cpuTicks = 0;  // user and system time in clock ticks
};

std::map<int, ThreadFigures> ReadThreads() {
  std::map<int, ThreadFigures> threads;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return threads;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int tid = std::atoi(entry->d_name);
    ThreadFigures figures;
    std::ifstream status("/proc/self/task/" + std::string(entry->d_name) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        figures.switches += std::atoll(line.substr(line.find(':') + 1).c_str());
      }
    }
    std::ifstream stat("/proc/self/task/" + std::string(entry->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t close = text.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(text.substr(close + 2));
      std::string field;
      for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) figures.cpuTicks += std::atoll(field.c_str());
      }
    }
    threads[tid] = figures;
  }
  closedir(dir);
  return threads;
}

}  // namespace

int main() {
  platform::ProgramStartNs();
  const std::string path = "/tmp/vkar_sound_idle.wav";
  std::unique_ptr<platform::Speaker> wav = platform::OpenWavSpeaker(path.c_str());
  if (!wav) return 1;
  platform::BlockingForeground foreground;
  platform::SetForeground(&foreground);
  {
    platform::TickThread ticks;
    vkar::SharedSoundPlayer core(ticks, *wav);
    vkar::UseSound(&core);
    vkar::Tone(900, 7);
    vkar::WaitSoundDone();
    // The latency and the fade: then the writer has finished its run.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const int self = static_cast<int>(gettid());
    const std::map<int, ThreadFigures> before = ReadThreads();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::map<int, ThreadFigures> after = ReadThreads();
    std::printf("5 s with nothing sounding (%zu threads besides the main one):\n", after.size() - 1);
    long long switches = 0;
    long long cpu = 0;
    for (const auto& [tid, figures] : after) {
      if (tid == self) continue;
      const auto was = before.find(tid);
      const ThreadFigures start = was == before.end() ? ThreadFigures{} : was->second;
      std::printf("  thread %d: %lld wake-ups, %lld clock ticks of CPU\n", tid, figures.switches - start.switches,
                  figures.cpuTicks - start.cpuTicks);
      switches += figures.switches - start.switches;
      cpu += figures.cpuTicks - start.cpuTicks;
    }
    std::printf("  total: %lld wake-ups, %.3f s of CPU\n", switches,
                static_cast<double>(cpu) / static_cast<double>(sysconf(_SC_CLK_TCK)));
    ticks.Stop();
    vkar::UseSound(nullptr);
  }
  wav->Close();
  platform::SetForeground(nullptr);
  return 0;
}
