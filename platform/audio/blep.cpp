#include "platform/audio/blep.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/audio/renderer.h"

namespace platform {
namespace {

constexpr double kCutoff = 20'000.0 / static_cast<double>(kSampleRateHz);  // of the sample rate
constexpr double kKaiserBeta = 10.0;             // about 100 dB of stop-band
constexpr int kSubsteps = 4;                     // integration steps per tabulated phase

// The modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double quarterSquare = x * x / 4.0;
  for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
    term *= quarterSquare / (static_cast<double>(k) * static_cast<double>(k));
    sum += term;
  }
  return sum;
}

// The windowed sinc at t samples from its centre (zero outside the window); `windowScale` is
// 1 / I0(beta).
double Kernel(double t, double windowScale) {
  const double half = kBlepTaps / 2.0;
  if (t <= -half || t >= half) return 0.0;
  const double x = 2.0 * kCutoff * t;
  const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
  const double r = t / half;
  const double window = BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) * windowScale;
  return 2.0 * kCutoff * sinc * window;
}

}  // namespace

const BlepTable& BlepTable::Get() {
  static const BlepTable table;
  return table;
}

// The step s(t) is tabulated at t = -taps/2 + q / phases by Simpson integration of the kernel,
// scaled so it ends at exactly 1. Row p holds s(j - p/phases) - s(j - 1 - p/phases) for the
// span's sample offsets j; row `phases` is row 0 moved by one sample, so interpolation between
// the last row and it is seamless.
BlepTable::BlepTable() {
  const int points = kBlepTaps * kBlepPhases;
  const double windowScale = 1.0 / BesselI0(kKaiserBeta);
  // The kernel at every half step of the integration, each value computed once.
  const int halfSteps = points * kSubsteps * 2;
  const double h = 1.0 / (kBlepPhases * kSubsteps);
  std::vector<double> kernel(static_cast<std::size_t>(halfSteps) + 1);
  for (int k = 0; k <= halfSteps; ++k) {
    kernel[static_cast<std::size_t>(k)] = Kernel(-kBlepTaps / 2.0 + k * h / 2.0, windowScale);
  }
  std::vector<double> step(static_cast<std::size_t>(points) + 1, 0.0);
  double sum = 0.0;
  std::size_t k = 0;
  for (int q = 1; q <= points; ++q) {
    for (int s = 0; s < kSubsteps; ++s, k += 2) {
      sum += h / 6.0 * (kernel[k] + 4.0 * kernel[k + 1] + kernel[k + 2]);
    }
    step[static_cast<std::size_t>(q)] = sum;
  }
  for (double& value : step) value /= sum;
  auto at = [&](int q) {
    if (q <= 0) return 0.0;
    if (q >= points) return 1.0;
    return step[static_cast<std::size_t>(q)];
  };
  for (int p = 0; p <= kBlepPhases; ++p) {
    for (int i = 0; i < kSpan; ++i) {
      const double difference = at((i + 1) * kBlepPhases - p) - at(i * kBlepPhases - p);
      rows_[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] = static_cast<float>(difference);
    }
  }
}

void BlepTable::AddStep(double fraction, double height, double* out) const {
  const double position = fraction * kBlepPhases;
  int p = static_cast<int>(position);
  if (p >= kBlepPhases) p = kBlepPhases - 1;
  const double weight = position - p;
  const auto& low = rows_[static_cast<std::size_t>(p)];
  const auto& high = rows_[static_cast<std::size_t>(p) + 1];
  const double lowHeight = height * (1.0 - weight);
  const double highHeight = height * weight;
  for (int i = 0; i < kSpan; ++i) {
    const auto k = static_cast<std::size_t>(i);
    out[i] += lowHeight * low[k] + highHeight * high[k];
  }
}

}  // namespace platform
