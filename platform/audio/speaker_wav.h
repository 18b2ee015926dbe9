#pragma once
// The speaker recorded into a WAV file: 16-bit mono PCM at 48 kHz, the same samples the audio
// device would play, on one time line from the program start (the silence between sounds
// included). The header is written when the file is opened and its sizes are brought up to
// date after every block, so the file can be read even when the program ends abruptly.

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

  void Write(const std::int16_t* samples, std::size_t count) override;
  void Skip(std::int64_t count) override;
  void EndRun() override {}
  void Close() override;

 private:
  void WriteAll(const unsigned char* bytes, std::size_t count);
  void UpdateSizes();

  int fd_;
  std::uint64_t dataBytes_ = 0;
  bool failed_ = false;
};

// Creates or truncates the file at `path`; null when it cannot.
std::unique_ptr<AudioSink> OpenWavSink(const char* path);
// The WAV speaker: the sink behind an AudioStream on the program's grid.
std::unique_ptr<Speaker> OpenWavSpeaker(const char* path);

}  // namespace platform
