// The log and WAV backends, and the choice between the speakers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/speaker_choice.h"
#include "platform/speaker_log.h"
#include "platform/speaker_wav.h"
#include "platform/temp_file_fixture.h"

namespace platform {
namespace {

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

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

TEST(WavSink, HeaderAndSizesAreRightAfterEveryBlock) {
  const std::string path = TempPath("sink.wav");
  std::unique_ptr<AudioSink> sink = OpenWavSink(path.c_str());
  ASSERT_TRUE(sink);
  std::string bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(bytes, 16), 16u);
  EXPECT_EQ(Le32(bytes, 20), 1u | (1u << 16));      // PCM, mono
  EXPECT_EQ(Le32(bytes, 24), 48'000u);
  EXPECT_EQ(Le32(bytes, 28), 96'000u);
  EXPECT_EQ(Le32(bytes, 32), 2u | (16u << 16));     // 2 bytes a frame, 16 bits
  EXPECT_EQ(bytes.substr(36, 4), "data");

  const std::vector<std::int16_t> samples{1, -1, 32767, -32768, 258};
  sink->Write(samples.data(), samples.size());
  // Without a close, as after an abrupt end, the file already says what it holds.
  bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 54u);
  EXPECT_EQ(Le32(bytes, 4), 46u);
  EXPECT_EQ(Le32(bytes, 40), 10u);
  EXPECT_EQ(bytes.substr(44), std::string("\x01\x00\xff\xff\xff\x7f\x00\x80\x02\x01", 10));

  sink->Skip(3);
  sink->Close();
  bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(Le32(bytes, 4), 52u);
  EXPECT_EQ(Le32(bytes, 40), 16u);
  EXPECT_EQ(bytes.substr(54), std::string(6, '\0'));
  std::remove(path.c_str());
}

TEST(SpeakerChoice, FilesThatCannotBeMadeAreSilence) {
  const std::string dir = "/nonexistent-vkar-dir/";
  for (const std::string& choice : {"log:" + dir + "x.log", "wav:" + dir + "x.wav", std::string("wav:"),
                                    std::string("log:"), std::string("none")}) {
    std::unique_ptr<Speaker> speaker = OpenSpeaker(choice.c_str());
    ASSERT_TRUE(speaker) << choice;
    EXPECT_NE(dynamic_cast<SilentSpeaker*>(speaker.get()), nullptr) << choice;
  }
}

TEST(SpeakerChoice, LogAndWavOpenTheirFiles) {
  const std::string logPath = TempPath("choice.log");
  const std::string wavPath = TempPath("choice.wav");
  {
    std::unique_ptr<Speaker> log = OpenSpeaker(("log:" + logPath).c_str());
    log->Change({7, 36, true});
    log->Close();
    std::unique_ptr<Speaker> wav = OpenSpeaker(("wav:" + wavPath).c_str());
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

// Without a sound card (as on a build machine) the default is silence, and nothing fails.
TEST(SpeakerChoice, TheDefaultNeverFails) {
  for (const char* choice : {static_cast<const char*>(nullptr), "", "auto", "alsa", "nonsense"}) {
    std::unique_ptr<Speaker> speaker = OpenSpeaker(choice);
    ASSERT_TRUE(speaker);
    speaker->Change({1, 36, true});
    speaker->Change({2, 0, false});
    speaker->Close();
  }
}

}  // namespace
}  // namespace platform
