// The threads build/vkar runs, read from /proc while the hymn plays: the tick thread always (the
// player keeps the tones' time whether or not anyone hears them), and the audio stream's writer
// only for a speaker that renders sound continuously, a WAV recording or the audio device. The
// log is written by the tick thread itself, and silence needs nothing.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::kNotice;

// The names of the threads the program started, sorted. It names each one it starts; a thread
// that still carries the program's own name is the main one or a sanitizer's runtime's (the
// ThreadSanitizer build has one), not the program's.
std::vector<std::string> BackgroundThreads(pid_t pid) {
  std::vector<std::string> names;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string program;
  std::getline(std::ifstream(proc + "/comm"), program);
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != program) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct SpeakerThreads {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;  // none: the run's sound log
  std::vector<std::string> threads;
};
void PrintTo(const SpeakerThreads& c, std::ostream* os) { *os << c.name; }  // the case by its name in test logs
const SpeakerThreads kSpeakerThreads[] = {
    {"Log", {}, {"vkar-ticks"}},
    {"None", {{"VKAR_SOUND", "none"}}, {"vkar-ticks"}},
    // An ALSA configuration that defines no device at all: "default" does not open.
    {"AutoWithoutADevice", {{"VKAR_SOUND", "auto"}, {"ALSA_CONFIG_PATH", "no-devices.conf"}}, {"vkar-ticks"}},
    {"Wav", {{"VKAR_SOUND", "wav:hymn.wav"}}, {"vkar-audio", "vkar-ticks"}},
};

class Threads : public testing::TestWithParam<SpeakerThreads> {};

// Both threads are started with the speaker, before the first screen; the count is read while
// the hymn sounds, when every one of them has work.
TEST_P(Threads, AreTheTickThreadAndAWriterOnlyWhereSoundIsRendered) {
  e2e::VkarRun run;
  run.WriteFile("no-devices.conf", "");
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("DSZ");
  e2e::SessionOptions options;
  for (const auto& [name, value] : GetParam().environment)
    options.setEnv.emplace_back(name, name == "ALSA_CONFIG_PATH" ? run.PathOf(value) : value);
  e2e::PtySession& vkar = e2e::StartAtMainScreen(run, std::move(options));
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, e2e::kLong)) << vkar.RowText(1);
  EXPECT_EQ(BackgroundThreads(vkar.Pid()), GetParam().threads);
  vkar.SendKeys("x");
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("r");
  e2e::ExpectExitZero(vkar);
}

INSTANTIATE_TEST_SUITE_P(Speakers, Threads, testing::ValuesIn(kSpeakerThreads),
                         [](const testing::TestParamInfo<SpeakerThreads>& p) { return p.param.name; });

}  // namespace
