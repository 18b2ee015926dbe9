// The log and WAV backends, and the choice between the speakers.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio/speaker_choice.h"
#include "platform/audio/speaker_log.h"
#include "platform/audio/speaker_wav.h"
#include "platform/testing/audio_measure.h"
#include "platform/testing/temp_file_fixture.h"

namespace platform {
namespace {

TEST(LogSpeaker, OneLinePerChangeWrittenAtOnce) {
  const std::string path = TempPath("log.txt");
  std::unique_ptr<Speaker> log = OpenLogSpeaker(path.c_str());
  ASSERT_TRUE(log);
  log->Change({582, 36, true});
  log->Change({583, 1325, true});
  // Readable while the program runs: nothing waits in a buffer.
  EXPECT_EQ(ReadAll(path), "582 36\n583 1325\n");
  log->Change({999, 1590, false});
  log->Change({123'456'789'012, 65535, true});
  log->Close();
  EXPECT_EQ(ReadAll(path), "582 36\n583 1325\n999 off\n123456789012 65535\n");
  std::remove(path.c_str());
}

TEST(WavSink, HeaderAndSamplesAsLittleEndianPcm) {
  const std::string path = TempPath("sink.wav");
  std::unique_ptr<AudioSink> sink = OpenWavSink(path.c_str());
  ASSERT_TRUE(sink);
  std::string bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(bytes, 4), 36u);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(bytes, 16), 16u);
  EXPECT_EQ(Le32(bytes, 20), 1u | (1u << 16));      // PCM, mono
  EXPECT_EQ(Le32(bytes, 24), 48'000u);
  EXPECT_EQ(Le32(bytes, 28), 96'000u);
  EXPECT_EQ(Le32(bytes, 32), 2u | (16u << 16));     // 2 bytes a frame, 16 bits
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(Le32(bytes, 40), 0u);

  const std::vector<std::int16_t> samples{1, -1, 32767, -32768, 258};
  sink->Write(samples.data(), samples.size());
  sink->Skip(3);
  sink->Close();
  bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(Le32(bytes, 4), 52u);
  EXPECT_EQ(Le32(bytes, 40), 16u);
  EXPECT_EQ(bytes.substr(44), std::string("\x01\x00\xff\xff\xff\x7f\x00\x80\x02\x01", 10) + std::string(6, '\0'));
  std::remove(path.c_str());
}

// The header's sizes are rewritten a few times a second, not after every block: once a quarter
// second of data is uncounted, when the sound has settled (the end of a run) and at the close.
// In between they count less than the file holds, never more, so a reader of a file whose writer
// was killed gets every sample up to the last update and nothing that is not there.
TEST(WavSink, SizesCatchUpAQuarterSecondAtATimeAndAtTheEndOfARun) {
  const std::string path = TempPath("sizes.wav");
  std::unique_ptr<AudioSink> sink = OpenWavSink(path.c_str());
  ASSERT_TRUE(sink);
  enum class Step { Write, Skip, EndRun, Close };
  const struct {
    Step step;
    std::size_t samples;
    std::uint32_t counted;  // the data bytes the header says after the step
  } steps[] = {
      {Step::Write, 5, 0},           {Step::EndRun, 0, 10},        {Step::EndRun, 0, 10},
      {Step::Write, 11'999, 10},     {Step::Skip, 1, 24'010},      {Step::Skip, 3, 24'010},
      {Step::Skip, 30'000, 72'016},  {Step::Write, 100, 72'016},   {Step::Close, 0, 84'216},
  };
  const std::vector<std::int16_t> loud(30'000, 1000);
  std::uint32_t written = 0;
  int index = 0;
  for (const auto& s : steps) {
    switch (s.step) {
      case Step::Write: sink->Write(loud.data(), s.samples); break;
      case Step::Skip: sink->Skip(static_cast<std::int64_t>(s.samples)); break;
      case Step::EndRun: sink->EndRun(); break;
      case Step::Close: sink->Close(); break;
    }
    written += static_cast<std::uint32_t>(2 * s.samples);
    const std::string bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 44u + written) << "step " << index;
    EXPECT_EQ(Le32(bytes, 40), s.counted) << "step " << index;
    EXPECT_EQ(Le32(bytes, 4), s.counted + 36) << "step " << index;
    EXPECT_LT(written - Le32(bytes, 40), WavSink::kSizesLagBytes) << "step " << index;
    ++index;
  }
  std::remove(path.c_str());
}

// Opens what VKAR_SOUND names, as the program does.
std::unique_ptr<Speaker> OpenNamed(const std::string& text, std::string& whatIsWrong) {
  SpeakerChoice choice;
  if (!ReadSpeakerChoice(text.c_str(), choice, whatIsWrong)) return nullptr;
  return OpenSpeaker(choice, whatIsWrong);
}

TEST(SpeakerChoice, TheValuesThatNameASpeaker) {
  using Kind = SpeakerChoice::Kind;
  struct Case {
    const char* text;
    Kind kind;
    const char* path;
  } cases[] = {
      {nullptr, Kind::Auto, ""},   {"", Kind::Auto, ""},           {"auto", Kind::Auto, ""},
      {"alsa", Kind::Alsa, ""},    {"none", Kind::None, ""},       {"wav:x.wav", Kind::Wav, "x.wav"},
      {"log:/a b/c", Kind::Log, "/a b/c"}, {"log:log:", Kind::Log, "log:"},
  };
  for (const Case& c : cases) {
    const std::string shown = c.text ? c.text : "(unset)";
    SpeakerChoice choice;
    choice.path = "left over";
    std::string whatIsWrong;
    ASSERT_TRUE(ReadSpeakerChoice(c.text, choice, whatIsWrong)) << shown;
    EXPECT_EQ(choice.kind, c.kind) << shown;
    EXPECT_EQ(choice.path, c.path) << shown;
    EXPECT_EQ(whatIsWrong, "") << shown;
  }
}

// A mistyped value is the user's mistake, said in one line that shows the value and what is
// allowed; nothing is silently taken for the audio device.
TEST(SpeakerChoice, AValueThatNamesNoSpeakerIsReported) {
  for (const char* text : {"wave:x.wav", "nonsense", "AUTO", "none ", " alsa", "wav", "log", "wav:", "log:"}) {
    SpeakerChoice choice;
    std::string whatIsWrong;
    EXPECT_FALSE(ReadSpeakerChoice(text, choice, whatIsWrong)) << text;
    EXPECT_NE(whatIsWrong.find(std::string("VKAR_SOUND=") + text), std::string::npos) << whatIsWrong;
    EXPECT_NE(whatIsWrong.find("auto, alsa, none, wav:PATH or log:PATH"), std::string::npos) << whatIsWrong;
    EXPECT_EQ(whatIsWrong.find('\n'), std::string::npos) << whatIsWrong;
  }
  std::string whatIsWrong;
  SpeakerChoice choice;
  ReadSpeakerChoice("wav:", choice, whatIsWrong);
  EXPECT_NE(whatIsWrong.find("needs a file name"), std::string::npos) << whatIsWrong;
}

TEST(SpeakerChoice, FilesThatCannotBeMadeAreReportedWithTheirReason) {
  for (const std::string choice : {"log:/nonexistent-vkar-dir/x.log", "wav:/nonexistent-vkar-dir/x.wav"}) {
    std::string whatIsWrong;
    EXPECT_EQ(OpenNamed(choice, whatIsWrong), nullptr) << choice;
    EXPECT_NE(whatIsWrong.find("cannot create /nonexistent-vkar-dir/x."), std::string::npos) << whatIsWrong;
    EXPECT_NE(whatIsWrong.find("No such file or directory"), std::string::npos) << whatIsWrong;
  }
}

TEST(SpeakerChoice, LogAndWavOpenTheirFiles) {
  const std::string logPath = TempPath("choice.log");
  const std::string wavPath = TempPath("choice.wav");
  {
    std::string whatIsWrong;
    std::unique_ptr<Speaker> log = OpenNamed("log:" + logPath, whatIsWrong);
    ASSERT_TRUE(log) << whatIsWrong;
    log->Change({7, 36, true});
    log->Close();
    std::unique_ptr<Speaker> wav = OpenNamed("wav:" + wavPath, whatIsWrong);
    ASSERT_TRUE(wav) << whatIsWrong;
    EXPECT_EQ(dynamic_cast<SilentSpeaker*>(wav.get()), nullptr);
    wav->Close();
  }
  EXPECT_EQ(ReadAll(logPath), "7 36\n");
  const std::string wav = ReadAll(wavPath);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  std::remove(logPath.c_str());
  std::remove(wavPath.c_str());
}

// Without a sound card (as on a build machine) the device is silence, and nothing fails.
TEST(SpeakerChoice, TheDeviceNeverFails) {
  for (const std::string choice : {"", "auto", "alsa", "none"}) {
    std::string whatIsWrong;
    std::unique_ptr<Speaker> speaker = OpenNamed(choice, whatIsWrong);
    ASSERT_TRUE(speaker) << choice;
    EXPECT_EQ(whatIsWrong, "") << choice;
    speaker->Change({1, 36, true});
    speaker->Change({2, 0, false});
    speaker->Close();
  }
  std::string whatIsWrong;
  EXPECT_NE(dynamic_cast<SilentSpeaker*>(OpenNamed("none", whatIsWrong).get()), nullptr);
}

}  // namespace
}  // namespace platform
