// The WAV recording of build/vkar (VKAR_SOUND=wav:FILE) as a user gets it: a file that reads as
// a WAV whose sizes say what it holds, after the program's own end and after it was killed in
// the middle of the hymn.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::kNotice;

constexpr std::size_t kHeaderBytes = 44;
constexpr int kRate = 48'000;
// The header's sizes are brought up to date at least every quarter second of sound.
constexpr std::uint32_t kQuarterSecondBytes = 2 * kRate / 4;

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}
std::uint16_t Le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The samples of the file's data as far as its sizes count them; empty when the file is not a
// 16-bit mono 48 kHz PCM WAV whose sizes agree with each other and with what the file holds.
struct Recording {
  bool valid = false;
  std::string problem;
  std::uint32_t countedBytes = 0;  // the data chunk's size
  std::size_t fileDataBytes = 0;   // what follows the header
  std::vector<std::int16_t> samples;
};

Recording ReadRecording(const std::string& bytes) {
  Recording r;
  if (bytes.size() < kHeaderBytes) {
    r.problem = "shorter than a header: " + std::to_string(bytes.size()) + " bytes";
    return r;
  }
  const bool fields = bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 8, "WAVEfmt ") == 0 &&
                      Le32(bytes, 16) == 16 && Le16(bytes, 20) == 1 && Le16(bytes, 22) == 1 &&
                      Le32(bytes, 24) == kRate && Le32(bytes, 28) == 2 * kRate && Le16(bytes, 32) == 2 &&
                      Le16(bytes, 34) == 16 && bytes.compare(36, 4, "data") == 0;
  if (!fields) {
    r.problem = "not the header of 16-bit mono 48 kHz PCM";
    return r;
  }
  r.countedBytes = Le32(bytes, 40);
  r.fileDataBytes = bytes.size() - kHeaderBytes;
  if (Le32(bytes, 4) != r.countedBytes + 36) {
    r.problem = "the RIFF size " + std::to_string(Le32(bytes, 4)) + " disagrees with the data size " +
                std::to_string(r.countedBytes);
    return r;
  }
  if (r.countedBytes % 2 != 0 || r.countedBytes > r.fileDataBytes) {
    r.problem = "the data size " + std::to_string(r.countedBytes) + " for " + std::to_string(r.fileDataBytes) +
                " bytes in the file";
    return r;
  }
  r.samples.resize(r.countedBytes / 2);
  for (std::size_t i = 0; i < r.samples.size(); ++i)
    r.samples[i] = static_cast<std::int16_t>(Le16(bytes, kHeaderBytes + 2 * i));
  r.valid = true;
  return r;
}

// The first sample of the sound, or the count when there is none.
std::size_t FirstLoud(const std::vector<std::int16_t>& samples) {
  std::size_t n = 0;
  while (n < samples.size() && std::abs(samples[n]) < 2000) ++n;
  return n;
}

// The pitch of samples [first, end) from their rising zero crossings.
double PitchHz(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t end) {
  double firstCrossing = -1;
  double lastCrossing = -1;
  int crossings = 0;
  for (std::size_t n = first; n + 1 < end; ++n) {
    if (samples[n] < 0 && samples[n + 1] >= 0) {
      const double at = static_cast<double>(n) + static_cast<double>(-samples[n]) / (samples[n + 1] - samples[n]);
      if (firstCrossing < 0) firstCrossing = at;
      lastCrossing = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * kRate / (lastCrossing - firstCrossing);
}

struct WavEnding {
  const char* name;
  bool killed;  // true: SIGKILL in the middle of the hymn; false: the program's own end by R
};
void PrintTo(const WavEnding& c, std::ostream* os) { *os << c.name; }  // the case by its name in test logs
const WavEnding kWavEndings[] = {{"KilledInTheHymn", true}, {"EndedByR", false}};

class WavRecording : public testing::TestWithParam<WavEnding> {};

// The hymn's first note, D of octave 3 (1,193,182 / 2,008 Hz), stands in what the header counts;
// the sizes count everything after a normal end, and all but the last quarter second at most
// after the program was killed with no chance to finish the file.
TEST_P(WavRecording, IsAValidFileWhoseSizesCountWhatItHolds) {
  e2e::VkarRun run;
  const std::string wav = run.PathOf("hymn.wav");
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("DSZ");
  e2e::SessionOptions options;
  options.setEnv.emplace_back("VKAR_SOUND", "wav:" + wav);
  e2e::PtySession& vkar = e2e::StartAtMainScreen(run, std::move(options));
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, e2e::kLong)) << vkar.RowText(1);
  // Well into the hymn: two seconds of it are in the file.
  const bool played = e2e::WaitForChange(
      run.Dir(),
      [&] {
        const std::string bytes = run.ReadFile("hymn.wav");
        if (bytes.size() < kHeaderBytes) return false;
        std::vector<std::int16_t> all((bytes.size() - kHeaderBytes) / 2);
        for (std::size_t i = 0; i < all.size(); ++i)
          all[i] = static_cast<std::int16_t>(Le16(bytes, kHeaderBytes + 2 * i));
        const std::size_t first = FirstLoud(all);
        return first < all.size() && all.size() - first >= 2 * kRate;
      },
      e2e::kLong);
  ASSERT_TRUE(played) << "the hymn never reached the file";

  if (GetParam().killed) {
    vkar.Signal(SIGKILL);
    const e2e::ExitStatus status = vkar.WaitExit(e2e::kSlowTimeout);
    ASSERT_TRUE(status.signaled);
  } else {
    vkar.SendKeys("x");
    ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
    vkar.SendKeys("r");
    e2e::ExpectExitZero(vkar);
  }

  const Recording r = ReadRecording(run.ReadFile("hymn.wav"));
  ASSERT_TRUE(r.valid) << r.problem;
  if (GetParam().killed) {
    EXPECT_LE(r.fileDataBytes - r.countedBytes, kQuarterSecondBytes) << "the sizes lag too far behind";
  } else {
    EXPECT_EQ(r.countedBytes, r.fileDataBytes) << "the close brings the sizes up to date";
  }
  const std::size_t first = FirstLoud(r.samples);
  ASSERT_LT(first + kRate, r.samples.size()) << "a second of the hymn is counted";
  // The middle of the first note: it sounds for 191 FastTicks, 0.33 s.
  EXPECT_NEAR(PitchHz(r.samples, first + kRate / 20, first + kRate / 4), 1'193'182.0 / 2008, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Endings, WavRecording, testing::ValuesIn(kWavEndings),
                         [](const testing::TestParamInfo<WavEnding>& p) { return p.param.name; });

}  // namespace
