#pragma once
// The speaker recorded into a WAV file: 16-bit mono PCM at 48 kHz, the same samples the audio
// device would play, on one time line from the program start (the silence between sounds
// included). The header is written when the file is opened. Its sizes are brought up to date
// whenever a quarter second more has been written, when the sound has settled, and at the
// close; they never count more than the file holds, so the file can be read even when the
// program ends abruptly, up to the last update.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/audio/speaker.h"
#include "platform/audio/stream.h"

namespace platform {

class WavSink final : public AudioSink {
 public:
  explicit WavSink(int fd);  // writes the header
  ~WavSink() override;
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

  // Written a quarter second behind the sound, a quarter second at a time.
  StreamPace Pace() const override;
  void Write(const std::int16_t* samples, std::size_t count) override;
  void Skip(std::int64_t count) override;
  void EndRun() override { UpdateSizes(); }
  void Close() override;

  // How much data the header's sizes may leave uncounted: a quarter second.
  static constexpr std::uint64_t kSizesLagBytes = 2 * kSampleRateHz / 4;

 private:
  static constexpr std::size_t kStagedSamples = kSampleRateHz / 4;

  void WriteAll(const unsigned char* bytes, std::size_t count);
  void Append(const unsigned char* bytes, std::size_t count);
  void UpdateSizes();

  int fd_;
  std::uint64_t dataBytes_ = 0;
  std::uint64_t sizedBytes_ = 0;  // the data the header's sizes count
  bool failed_ = false;
  std::array<unsigned char, 2 * kStagedSamples> staged_{};  // samples as little-endian bytes
};

// Creates or truncates the file at `path`; null when it cannot.
std::unique_ptr<AudioSink> OpenWavSink(const char* path);
// The WAV speaker: the sink behind an AudioStream on the program's grid.
std::unique_ptr<Speaker> OpenWavSpeaker(const char* path);

}  // namespace platform
