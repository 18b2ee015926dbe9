#include "platform/audio/renderer.h"

#include <cmath>

#include "platform/time/tick_grid.h"

namespace platform {
namespace {

constexpr std::int64_t kNever = INT64_MAX;
constexpr double kFullScale = 32767.0;
// Below half a step of the 16-bit output, and falling: every later sample rounds to 0.
constexpr double kSettledLevel = 0.25 / kFullScale;

std::uint32_t PeriodOf(const SpeakerChange& change) {
  if (!change.on) return 0;
  const std::uint32_t period = change.divisor == 0 ? 65'536u : change.divisor;
  return period <= AudioRenderer::kLowestSilentDivisor ? 0 : period;
}

// The first timer cycle at or after sample `sample`.
std::int64_t CycleOfSample(std::int64_t sample) {
  return (sample * kTimerHz + kSampleRateHz - 1) / kSampleRateHz;
}

std::int16_t ToSample(double value) {
  const long scaled = std::lrint(value * kFullScale);
  if (scaled > 32767) return 32767;
  if (scaled < -32768) return -32768;
  return static_cast<std::int16_t>(scaled);
}

}  // namespace

AudioRenderer::AudioRenderer() : highPass_(kHighPassHz, static_cast<double>(kSampleRateHz)) {
  BlepTable::Get();  // built now, not in the middle of a sound
}

std::int64_t AudioRenderer::SampleOfTick(std::int64_t tick) {
  return tick * kCyclesPerFastTick * kSampleRateHz / kTimerHz;
}

std::int64_t AudioRenderer::SampleAtNs(std::int64_t ns, std::int64_t originNs) {
  return CyclesAt(ns, originNs) * kSampleRateHz / kTimerHz;
}

std::int64_t AudioRenderer::SampleTimeNs(std::int64_t sample, std::int64_t originNs) {
  return CyclesDeadlineNs(CycleOfSample(sample), originNs);
}

bool AudioRenderer::Queue(const SpeakerChange& change) {
  return pending_.Push(Pending{change.tick * kCyclesPerFastTick, PeriodOf(change)});
}

void AudioRenderer::SkipTo(std::int64_t sample) {
  if (!Idle() || sample <= position_) return;
  position_ = sample;
  spanEnd_ = sample;
  frontierCycle_ = CycleOfSample(sample + BlepTable::kLead);
}

void AudioRenderer::Render(std::int16_t* out, std::size_t count) {
  while (count > 0) {
    // Blocks end on multiples of kBlock counted from the grid's origin, and only there is the
    // sound found settled: the samples are the same however the caller cuts them.
    const auto toBlockEnd = static_cast<std::size_t>(kBlock - position_ % static_cast<std::int64_t>(kBlock));
    const std::size_t block = count < toBlockEnd ? count : toBlockEnd;
    const std::int64_t end = position_ + static_cast<std::int64_t>(block);
    // A step at sample m reaches back to m - kLead: every edge before end + kLead is needed.
    const std::int64_t limit = CycleOfSample(end + BlepTable::kLead);
    EmitUntil(limit);
    frontierCycle_ = limit;
    for (std::size_t i = 0; i < block; ++i) {
      double& delta = deltas_[static_cast<std::size_t>(position_) % kRing];
      integrated_ += delta;
      delta = 0.0;
      out[i] = ToSample(highPass_.Filter(integrated_));
      ++position_;
    }
    const bool blockEnded = position_ % static_cast<std::int64_t>(kBlock) == 0;
    if (blockEnded && !settled_ && !audible_ && level_ == 0.0 && position_ >= spanEnd_ &&
        std::fabs(highPass_.LastOutput()) < kSettledLevel) {
      integrated_ = 0.0;
      highPass_.Settle(0.0);
      settled_ = true;
    }
    out += block;
    count -= block;
  }
}

void AudioRenderer::EmitUntil(std::int64_t cycleLimit) {
  for (;;) {
    std::int64_t changeCycle = kNever;
    if (!pending_.Empty()) {
      const std::int64_t wanted = pending_.Front().cycle;
      // A change that comes too late for its own place is heard as early as still possible.
      changeCycle = wanted > frontierCycle_ ? wanted : frontierCycle_;
    }
    const std::int64_t edgeCycle = audible_ ? nextEdgeCycle_ : kNever;
    if (changeCycle >= cycleLimit && edgeCycle >= cycleLimit) return;
    if (edgeCycle <= changeCycle) {
      const double height = -2.0 * level_;
      level_ = -level_;
      Step(edgeCycle, height);
      nextEdgeCycle_ = edgeCycle + (level_ > 0.0 ? (period_ + 1) / 2 : period_ / 2);
    } else {
      Pending change{};
      pending_.Pop(change);
      Apply(changeCycle, change.period);
    }
  }
}

void AudioRenderer::Apply(std::int64_t cycle, std::uint32_t period) {
  if (period == 0) {
    if (level_ != 0.0) Step(cycle, -level_);
    level_ = 0.0;
    audible_ = false;
    return;
  }
  if (audible_) {
    period_ = period;  // the half period under way ends as it began
    return;
  }
  Step(cycle, kAmplitude - level_);
  level_ = kAmplitude;
  audible_ = true;
  period_ = period;
  nextEdgeCycle_ = cycle + (period + 1) / 2;
}

void AudioRenderer::Step(std::int64_t cycle, double height) {
  const std::int64_t numerator = cycle * kSampleRateHz;
  const std::int64_t sample = numerator / kTimerHz;
  const double fraction = static_cast<double>(numerator % kTimerHz) / static_cast<double>(kTimerHz);
  double span[BlepTable::kSpan] = {};
  BlepTable::Get().AddStep(fraction, height, span);
  const std::int64_t first = sample - BlepTable::kLead;
  for (int i = 0; i < BlepTable::kSpan; ++i) {
    const std::int64_t at = first + i;
    // Only an edge in the very first samples of the grid reaches back before the output; what
    // it would have added there is taken into the level at once.
    if (at < position_) {
      integrated_ += span[i];
    } else {
      deltas_[static_cast<std::size_t>(at) % kRing] += span[i];
    }
  }
  if (first + BlepTable::kSpan > spanEnd_) spanEnd_ = first + BlepTable::kSpan;
  settled_ = false;
}

}  // namespace platform
