// The band-limited renderer: clean square waves at the right pitch, placed by tick, silent
// above hearing, no offset, and the same samples however they are cut into blocks.

#include "platform/audio/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "platform/testing/audio_measure.h"

namespace platform {
namespace {

std::vector<std::int16_t> Render(const std::vector<SpeakerChange>& changes, std::size_t count,
                                 std::size_t block = 4096) {
  AudioRenderer renderer;
  for (const SpeakerChange& c : changes) EXPECT_TRUE(renderer.Queue(c));
  std::vector<std::int16_t> samples(count);
  for (std::size_t at = 0; at < count; at += block) {
    renderer.Render(samples.data() + at, std::min(block, count - at));
  }
  return samples;
}

// The power spectrum of a Blackman-Harris-windowed stretch of the samples (its length a power
// of two), by a plain radix-2 transform.
std::vector<double> PowerSpectrum(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t length) {
  std::vector<std::complex<double>> x(length);
  for (std::size_t n = 0; n < length; ++n) {
    const double t = static_cast<double>(n) / static_cast<double>(length);
    const double pi = std::numbers::pi;
    const double window =
        0.35875 - 0.48829 * std::cos(2 * pi * t) + 0.14128 * std::cos(4 * pi * t) - 0.01168 * std::cos(6 * pi * t);
    x[n] = window * samples[first + n];
  }
  for (std::size_t i = 1, j = 0; i < length; ++i) {
    std::size_t bit = length >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t size = 2; size <= length; size <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(size));
    for (std::size_t start = 0; start < length; start += size) {
      std::complex<double> w = 1.0;
      for (std::size_t k = 0; k < size / 2; ++k) {
        const std::complex<double> a = x[start + k];
        const std::complex<double> b = x[start + k + size / 2] * w;
        x[start + k] = a + b;
        x[start + k + size / 2] = a - b;
        w *= step;
      }
    }
  }
  std::vector<double> power(length / 2);
  for (std::size_t k = 0; k < length / 2; ++k) power[k] = std::norm(x[k]);
  return power;
}

// A 2 kHz square wave: all its power lies at its odd harmonics below half the sample rate.
// Partials above it, folded back, would show between them.
TEST(AudioRenderer, SquareWaveHasNoAliasedPartials) {
  const std::uint16_t divisor = 596;  // 2,001.98 Hz, an even divisor: a symmetric square
  const double f = 1'193'182.0 / divisor;
  const std::vector<std::int16_t> samples = Render({{10, divisor, true}}, 48'000);
  const std::size_t length = 32'768;
  const std::vector<double> power = PowerSpectrum(samples, 8'000, length);
  const double binHz = 48'000.0 / static_cast<double>(length);
  double harmonics = 0.0;
  double worst = 0.0;
  double worstHz = 0.0;
  for (std::size_t k = 1; k < power.size(); ++k) {
    const double hz = static_cast<double>(k) * binHz;
    const double harmonic = std::round((hz / f - 1.0) / 2.0) * 2.0 + 1.0;
    if (std::fabs(hz - harmonic * f) < 30.0) {
      harmonics += power[k];
    } else if (hz > 50.0 && power[k] > worst) {
      worst = power[k];
      worstHz = hz;
    }
  }
  const double db = 10.0 * std::log10(worst / harmonics);
  EXPECT_LT(db, -100.0) << "strongest stray partial at " << worstHz << " Hz";
}

TEST(AudioRenderer, PitchMatchesTheDivisor) {
  for (int hz : {1325, 2711, 4017, 9039, 282}) {
    const auto divisor = static_cast<std::uint16_t>(hz);
    const std::vector<std::int16_t> samples = Render({{0, divisor, true}}, 48'000);
    // Over the steady part.
    const std::vector<double> crossings = RisingZeroCrossings(samples, 4'800, samples.size());
    ASSERT_GT(crossings.size(), 10u);
    const double measured = PitchHz(crossings, 48'000.0);
    EXPECT_NEAR(measured, 1'193'182.0 / divisor, 0.05) << divisor;
  }
}

// An odd divisor is high one cycle longer than it is low; the high-pass takes that offset away.
TEST(AudioRenderer, LevelIsWellBelowFullScaleWithNoOffset) {
  const std::uint16_t divisor = 2711;
  const std::vector<std::int16_t> samples = Render({{0, divisor, true}}, 150'000);
  const double period = divisor * 48'000.0 / 1'193'182.0;
  const auto span = static_cast<std::size_t>(std::lround(440 * period));
  double sum = 0.0;
  int peak = 0;
  for (std::size_t n = 96'000; n < 96'000 + span; ++n) {
    sum += samples[n];
    peak = std::max(peak, std::abs(static_cast<int>(samples[n])));
  }
  const double mean = sum / static_cast<double>(span);
  const double peakDb = 20.0 * std::log10(peak / 32'768.0);
  EXPECT_GT(peakDb, -14.0);
  EXPECT_LT(peakDb, -10.0);
  EXPECT_LT(std::fabs(mean), 0.5);
}

TEST(AudioRenderer, PitchesAboveHearingAreSilence) {
  for (int high : {36, 50, 74}) {
    const auto divisor = static_cast<std::uint16_t>(high);
    const std::vector<std::int16_t> samples = Render({{0, divisor, true}, {100, 1000, false}}, 20'000);
    for (std::int16_t s : samples) ASSERT_EQ(s, 0) << divisor;
  }
  // 75 is 15,909 Hz: still heard.
  const std::vector<std::int16_t> heard = Render({{0, 75, true}}, 4'000);
  int peak = 0;
  for (std::int16_t s : heard) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_GT(peak, 1'000);
}

// A change is placed by its tick: the sound starts at the tick's own sample, whatever else.
TEST(AudioRenderer, ChangesArePlacedByTheirTick) {
  const std::int64_t tick = 1'000;
  const std::int64_t at = AudioRenderer::SampleOfTick(tick);  // 82,388
  const std::vector<std::int16_t> samples =
      Render({{tick, 36, true}, {tick, 1325, true}, {tick + 224, 36, true}, {tick + 230, 0, false}}, 110'000);
  // The band-limited step is half way up at the edge itself (82,388.3).
  const int halfStep = static_cast<int>(AudioRenderer::kAmplitude * 32'767 / 2);
  std::size_t firstLoud = 0;
  while (firstLoud < samples.size() && samples[firstLoud] < halfStep) ++firstLoud;
  EXPECT_EQ(firstLoud, static_cast<std::size_t>(at) + 1);
  std::size_t lastLoud = samples.size() - 1;
  while (lastLoud > 0 && std::abs(samples[lastLoud]) < 3'000) --lastLoud;
  // 224 FastTicks are 0.3845 s, 18,454 samples; the last edge lies within a half period of it.
  const double length = static_cast<double>(lastLoud - firstLoud);
  EXPECT_NEAR(length, 224.0 * 2048.0 * 48'000.0 / 1'193'182.0, 1'193'182.0 / 1325 / 2 * 48'000 / 1'193'182 + 3);
}

TEST(AudioRenderer, SettlesToExactZeroAndIdle) {
  AudioRenderer renderer;
  EXPECT_TRUE(renderer.Idle());
  renderer.Queue({0, 1325, true});
  renderer.Queue({200, 0, false});
  EXPECT_FALSE(renderer.Idle());
  std::vector<std::int16_t> samples(48'000);
  renderer.Render(samples.data(), samples.size());
  EXPECT_TRUE(renderer.Idle());
  // A quarter second after the end of the sound, nothing is left of it.
  for (std::size_t n = AudioRenderer::SampleOfTick(200) + 12'000; n < samples.size(); ++n) {
    ASSERT_EQ(samples[n], 0) << n;
  }
  renderer.SkipTo(1'000'000);
  EXPECT_EQ(renderer.Position(), 1'000'000);
}

TEST(AudioRenderer, BlocksOfAnySizeGiveTheSameSamples) {
  const std::vector<SpeakerChange> changes{{3, 36, true},     {4, 1325, true},  {228, 1590, true},
                                           {420, 0, false},   {500, 36, true},  {501, 2711, true},
                                           {600, 36, true},   {610, 4017, true}, {900, 0, false}};
  const std::vector<std::int16_t> whole = Render(changes, 90'000, 90'000);
  EXPECT_EQ(Render(changes, 90'000, 480), whole);
  EXPECT_EQ(Render(changes, 90'000, 1), whole);
  EXPECT_EQ(Render(changes, 90'000, 777), whole);
}

// The same holds through a tune whose gaps are long enough for the sound to settle in some of
// them and not in others: where it settles must not depend on how the samples are cut.
TEST(AudioRenderer, ATuneSettlesAtTheSamePlacesWhateverTheBlocks) {
  const std::uint16_t pitches[] = {2008, 2711, 2410, 2127, 3013, 3190, 3615, 4017, 2854, 2259, 3389};
  const int gaps[] = {27, 13, 40, 54, 81, 27, 13, 81, 54, 27};
  std::vector<SpeakerChange> changes{{5, 36, true}};
  std::int64_t tick = 6;
  for (int i = 0; i < 120; ++i) {
    changes.push_back({tick, pitches[i % std::size(pitches)], true});
    tick += 96 + 95 * (i % 3);
    changes.push_back({tick, 36, true});
    tick += gaps[i % std::size(gaps)];
  }
  changes.push_back({tick, 0, false});
  const auto count = static_cast<std::size_t>(AudioRenderer::SampleOfTick(tick) + 24'000);
  const std::vector<std::int16_t> whole = Render(changes, count, count);
  for (std::size_t block : {480u, 1'440u, 12'000u, 4'801u}) {
    const std::vector<std::int16_t> cut = Render(changes, count, block);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < count; ++i) differing += cut[i] != whole[i];
    EXPECT_EQ(differing, 0u) << "blocks of " << block;
  }
}

// A new divisor takes over at the end of the half period under way, so a change of pitch
// leaves no half period cut short.
TEST(AudioRenderer, NewPitchTakesOverAtTheEndOfTheHalfPeriod) {
  // From 66 Hz (half period 7.6 ms) to 660 Hz, changed 1 ms into a half period: the level
  // holds for the rest of it.
  const std::int64_t tick = 600;
  const std::vector<std::int16_t> samples = Render({{tick, 18078, true}, {tick + 1, 1807, true}}, 60'000);
  const std::size_t start = static_cast<std::size_t>(AudioRenderer::SampleOfTick(tick));
  // The first half period ends 9,039 cycles after the start: 363.6 samples.
  for (std::size_t n = start + 30; n < start + 340; ++n) ASSERT_GT(samples[n], 3'000) << n - start;
  EXPECT_LT(samples[start + 400], 0);
}

}  // namespace
}  // namespace platform
