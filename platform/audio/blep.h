#pragma once
// The band-limited step: how one edge of the speaker's square wave looks when sampled at
// 48 kHz without aliasing. An ideal edge has partials far above half the sample rate, which
// would fold back as inharmonic whistles; this step is the integral of a Kaiser-windowed sinc
// that passes up to about 17 kHz and stops everything from about 23 kHz, laid at the edge's
// exact fractional sample position.

#include <array>

namespace platform {

constexpr int kBlepTaps = 48;      // the step's width in samples (half before, half after)
constexpr int kBlepPhases = 256;   // fractional positions tabulated; between them, linear

// The step as per-sample differences: an edge of height h at sample position m + f adds
// h * Difference(f, i) to sample m - kBlepTaps / 2 + 1 + i, for i = 0 .. kBlepTaps. The
// differences of each position add up to 1, so summing the samples gives back the full step.
class BlepTable {
 public:
  static const BlepTable& Get();  // built once, on first use

  static constexpr int kSpan = kBlepTaps + 1;
  static constexpr int kLead = kBlepTaps / 2 - 1;  // samples of the span before the edge's sample
  // Adds h times the step at fraction f (0 <= f < 1) to out[0 .. kSpan).
  void AddStep(double fraction, double height, double* out) const;

 private:
  BlepTable();
  std::array<std::array<float, kSpan>, kBlepPhases + 1> rows_{};
};

}  // namespace platform
