#pragma once
// A speaker that plays the rendered sound through a sink (the audio device or a WAV file) at a
// fixed latency behind the FastTick grid. Its writer thread hands the sink one chunk at a time
// (as long as the sink's pace asks: a device period, a quarter second of a file), each on an
// absolute CLOCK_MONOTONIC deadline computed from the chunk's own place on the grid, so what is
// written never drifts against the ticks however the thread is woken. The changes wait for the
// chunk that needs them: the thread wakes once a chunk while sound is under way. A run starts
// when a change comes after silence and ends once the sound has settled to zero; between runs
// the thread sleeps without a deadline.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/renderer.h"
#include "platform/audio/speaker.h"
#include "platform/common/ring.h"

namespace platform {

// How a sink is fed. The sink plays (or records) a change `latencyNs` after its tick. A chunk of
// `chunk` samples is handed over `aheadNs` before its last sample is played, so a device holds
// between aheadNs less a chunk and aheadNs of sound, and a change must reach the stream within
// latencyNs less aheadNs of its tick to be placed exactly.
struct StreamPace {
  std::int64_t latencyNs;
  std::int64_t aheadNs;
  std::size_t chunk;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual StreamPace Pace() const = 0;
  virtual void Write(const std::int16_t* samples, std::size_t count) = 0;
  // Silence between two runs, `count` samples long: a file writes zeros, a device nothing.
  virtual void Skip(std::int64_t count) = 0;
  // The run's last sample has been written: a device plays out what it holds and stops.
  virtual void EndRun() = 0;
  virtual void Close() = 0;
};

class AudioStream final : public Speaker {
 public:
  // The device plays a change this long after its tick.
  static constexpr std::int64_t kLatencyNs = 80'000'000;

  // `originNs` is the grid's origin on CLOCK_MONOTONIC. Starts the writer thread, which feeds
  // the sink at its pace.
  AudioStream(std::unique_ptr<AudioSink> sink, std::int64_t originNs);
  ~AudioStream() override;
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  void Change(const SpeakerChange& change) override;
  // Ends the sound at the present (with its natural fade), writes the rest, closes the sink.
  void Close() override;

  struct Figures {
    std::int64_t runs = 0;
    std::int64_t samplesWritten = 0;
    std::int64_t changesLost = 0;
    std::int64_t firstSampleOfLastRun = -1;  // grid sample index at which the last run began
  };
  Figures Counts();

 private:
  void Loop();
  std::size_t TakeIncoming();  // with mutex_ held
  void FeedRenderer(std::size_t count);
  // With `lock` held on mutex_; releases it around the sink.
  void StartRun(std::unique_lock<std::mutex>& lock);

  static constexpr std::size_t kIncomingRoom = 1024;

  std::unique_ptr<AudioSink> sink_;
  std::int64_t originNs_;
  StreamPace pace_;
  AudioRenderer renderer_;  // the writer thread's alone

  std::mutex mutex_;
  // Timed waits on steady_clock, which is CLOCK_MONOTONIC: the clock of the grid's origin.
  std::condition_variable wake_;
  std::thread thread_;
  bool closing_ = false;
  bool closed_ = false;
  bool speakerOn_ = false;  // as the last change left it
  Ring<SpeakerChange, kIncomingRoom> incoming_;
  Figures figures_;

  // Whether the writer is in a run: changed with mutex_ held, so that a change knows whether it
  // has to wake the writer (between runs) or will be taken up by the next chunk.
  bool running_ = false;

  // The writer thread's own.
  std::array<SpeakerChange, kIncomingRoom + 1> taken_{};  // one more: the switch-off at the end
  std::vector<std::int16_t> chunk_;
};

}  // namespace platform
