#include "platform/audio/speaker_alsa.h"

#include <alsa/asoundlib.h>

#include <array>
#include <cstring>

#include "platform/audio/renderer.h"
#include "platform/audio/stream.h"
#include "platform/time/clock.h"

namespace platform {
namespace {

constexpr auto kSampleRate = static_cast<unsigned>(kSampleRateHz);
// The device holds what the stream feeds ahead, with room to spare.
constexpr unsigned kBufferUs = 120'000;
// The stream feeds the device one period at a time, so that it wakes no more often than the
// device does, in chunks of 10 to 30 ms. Before each chunk the device still holds kMarginNs,
// against a writer that is woken late; a change then has to reach the stream within the
// latency less the margin and the chunk (20 ms or more) to be placed exactly.
constexpr std::size_t kFewestChunkSamples = 480;
constexpr std::size_t kMostChunkSamples = 1'440;
constexpr std::int64_t kMarginNs = 30'000'000;

StreamPace DevicePace(std::size_t periodSamples) {
  std::size_t chunk = periodSamples;
  if (chunk < kFewestChunkSamples) chunk = kFewestChunkSamples;
  if (chunk > kMostChunkSamples) chunk = kMostChunkSamples;
  const auto chunkNs = static_cast<std::int64_t>(chunk) * 1'000'000'000 / kSampleRateHz;
  return StreamPace{AudioStream::kLatencyNs, chunkNs + kMarginNs, chunk};
}

// ALSA reports its failures on stderr, which is the terminal showing the screen.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

class AlsaSink final : public AudioSink {
 public:
  AlsaSink(snd_pcm_t* pcm, unsigned channels, StreamPace pace) : pcm_(pcm), channels_(channels), pace_(pace) {}
  ~AlsaSink() override { Close(); }
  AlsaSink(const AlsaSink&) = delete;
  AlsaSink& operator=(const AlsaSink&) = delete;

  StreamPace Pace() const override { return pace_; }

  void Write(const std::int16_t* samples, std::size_t count) override {
    if (pcm_ == nullptr) return;
    while (count > 0) {
      std::size_t part = count;
      const std::int16_t* frames = samples;
      if (channels_ == 2) {
        part = count < kStereoRoom ? count : kStereoRoom;
        for (std::size_t i = 0; i < part; ++i) stereo_[2 * i] = stereo_[2 * i + 1] = samples[i];
        frames = stereo_.data();
      }
      if (!WriteFrames(frames, part)) return;
      samples += part;
      count -= part;
    }
  }
  void Skip(std::int64_t) override {}
  void EndRun() override {
    if (pcm_ == nullptr) return;
    snd_pcm_drain(pcm_);  // blocks until the last samples have been played
    snd_pcm_prepare(pcm_);
  }
  void Close() override {
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }

 private:
  static constexpr std::size_t kStereoRoom = 1024;

  bool WriteFrames(const std::int16_t* frames, std::size_t count) {
    while (count > 0) {
      const snd_pcm_sframes_t done =
          snd_pcm_writei(pcm_, frames, static_cast<snd_pcm_uframes_t>(count));
      if (done < 0) {
        // An underrun or a suspend is recovered from; anything else silences the device.
        if (snd_pcm_recover(pcm_, static_cast<int>(done), 1) < 0) {
          Close();
          return false;
        }
        continue;
      }
      frames += static_cast<std::size_t>(done) * channels_;
      count -= static_cast<std::size_t>(done);
    }
    return true;
  }

  snd_pcm_t* pcm_;
  unsigned channels_;
  StreamPace pace_;
  std::array<std::int16_t, 2 * kStereoRoom> stereo_{};
};

snd_pcm_t* OpenPcm(const char* pcmName, const char* configText) {
  snd_pcm_t* pcm = nullptr;
  if (configText == nullptr) {
    if (snd_pcm_open(&pcm, pcmName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  } else {
    snd_config_t* config = nullptr;
    snd_input_t* input = nullptr;
    if (snd_config_top(&config) < 0) return nullptr;
    if (snd_input_buffer_open(&input, configText, static_cast<ssize_t>(std::strlen(configText))) < 0) {
      snd_config_delete(config);
      return nullptr;
    }
    const int loaded = snd_config_load(config, input);
    snd_input_close(input);
    const int opened = loaded < 0 ? loaded
                                  : snd_pcm_open_lconf(&pcm, pcmName, SND_PCM_STREAM_PLAYBACK,
                                                       SND_PCM_NONBLOCK, config);
    snd_config_delete(config);
    if (opened < 0) return nullptr;
  }
  // Opened without waiting for a busy device; writes wait for room as usual.
  snd_pcm_nonblock(pcm, 0);
  return pcm;
}

}  // namespace

std::unique_ptr<AudioSink> OpenAlsaSink(const char* pcmName, const char* configText) {
  snd_lib_error_set_handler(&IgnoreAlsaMessage);
  snd_pcm_t* pcm = OpenPcm(pcmName, configText);
  if (pcm == nullptr) return nullptr;
  unsigned channels = 1;
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                         kBufferUs) < 0) {
    channels = 2;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 2, kSampleRate,
                           1, kBufferUs) < 0) {
      snd_pcm_close(pcm);
      return nullptr;
    }
  }
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFrames = 0;
  if (snd_pcm_get_params(pcm, &bufferFrames, &periodFrames) < 0) periodFrames = 0;
  const StreamPace pace = DevicePace(static_cast<std::size_t>(periodFrames));
  // The device starts with the first chunk, not once its buffer is full: it then holds what
  // the stream feeds ahead and no more, and the latency is the stream's.
  snd_pcm_sw_params_t* software = nullptr;
  snd_pcm_sw_params_alloca(&software);
  if (snd_pcm_sw_params_current(pcm, software) == 0 &&
      snd_pcm_sw_params_set_start_threshold(pcm, software, pace.chunk) == 0) {
    snd_pcm_sw_params(pcm, software);
  }
  return std::make_unique<AlsaSink>(pcm, channels, pace);
}

std::unique_ptr<Speaker> OpenAlsaSpeaker(const char* pcmName, const char* configText) {
  std::unique_ptr<AudioSink> sink = OpenAlsaSink(pcmName, configText);
  if (!sink) return nullptr;
  return std::make_unique<AudioStream>(std::move(sink), ProgramStartNs());
}

}  // namespace platform
