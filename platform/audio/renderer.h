#pragma once
// The speaker's sound as 16-bit samples at 48 kHz, from the timestamped changes the player
// makes. It models timer channel 2 in its square-wave mode: high for half the divisor (rounded
// up), low for the rest; a new divisor takes over at the end of the half period under way, as on
// the PC; a pitch above hearing sounds as silence. Every edge is a band-limited step at its exact
// fractional sample position, and a gentle high-pass takes the offset away, so the sound is
// free of aliasing and settles back to exact zero after each run. Sample 0 is the grid's origin.
// The WAV file and the audio device both get their samples from here.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/audio/blep.h"
#include "platform/audio/dc_blocker.h"
#include "platform/audio/speaker.h"
#include "platform/common/ring.h"

namespace platform {

// The rate of every sample the program makes: the WAV file's and the audio device's.
inline constexpr std::int64_t kSampleRateHz = 48'000;

class AudioRenderer {
 public:
  static constexpr double kAmplitude = 0.22;    // of full scale: peaks stay near -12 dBFS
  static constexpr double kHighPassHz = 15.0;
  static constexpr std::uint32_t kLowestSilentDivisor = 74;  // 16,124 Hz and above: silence
  // How far beyond the last sample rendered the changes must be known.
  static constexpr std::int64_t kLookaheadSamples = kBlepTaps / 2 + 2;

  AudioRenderer();

  // Takes the next change (changes come in the order of their ticks). False when too many are
  // waiting to be rendered; the change is then lost.
  bool Queue(const SpeakerChange& change);
  // Renders the next `count` samples into `out`.
  void Render(std::int16_t* out, std::size_t count);

  // The index of the next sample to render, counted from the grid's origin.
  std::int64_t Position() const { return position_; }
  // Nothing waits to be rendered and the output has settled to exact zero: from here on, until
  // a change comes, every sample would be 0.
  bool Idle() const { return settled_ && pending_.Empty(); }
  // Only while idle: go on at `sample` (not before Position()) as if silence had been rendered.
  void SkipTo(std::int64_t sample);

  // The sample at which a change at FastTick `tick` is heard, and the grid time of a sample.
  static std::int64_t SampleOfTick(std::int64_t tick);
  static std::int64_t SampleAtNs(std::int64_t ns, std::int64_t originNs);
  static std::int64_t SampleTimeNs(std::int64_t sample, std::int64_t originNs);

 private:
  struct Pending {
    std::int64_t cycle;
    std::uint32_t period;  // 0: silence
  };
  static constexpr std::size_t kPendingRoom = 1024;
  static constexpr std::size_t kRing = 4096;  // must exceed kBlock plus a step's span
  static constexpr std::size_t kBlock = 2048;  // the sound is found settled only at block ends

  void EmitUntil(std::int64_t cycleLimit);
  void Apply(std::int64_t cycle, std::uint32_t period);
  void Step(std::int64_t cycle, double height);

  Ring<Pending, kPendingRoom> pending_;

  std::array<double, kRing> deltas_{};  // the steps' per-sample differences, ahead of output
  std::int64_t position_ = 0;
  std::int64_t frontierCycle_ = 0;  // edges before it are laid into deltas_
  std::int64_t spanEnd_ = 0;        // the first sample no laid step touches any more

  double level_ = 0.0;  // the ideal waveform: +A, -A, or 0 in silence
  bool audible_ = false;
  std::uint32_t period_ = 0;
  std::int64_t nextEdgeCycle_ = 0;

  double integrated_ = 0.0;
  DcBlocker highPass_;
  bool settled_ = true;
};

}  // namespace platform
