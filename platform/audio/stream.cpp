#include "platform/audio/stream.h"

#include <chrono>

#include "platform/time/background_thread.h"
#include "platform/time/clock.h"
#include "platform/time/tick_grid.h"

namespace platform {
namespace {

// At the end, sound still under way is given this long to fade out, at most.
constexpr std::int64_t kMostFinalSamples = 10 * kSampleRateHz;
constexpr std::size_t kFinalStep = 480;  // 10 ms

}  // namespace

AudioStream::AudioStream(std::unique_ptr<AudioSink> sink, std::int64_t originNs)
    : sink_(std::move(sink)), originNs_(originNs), pace_(sink_->Pace()), chunk_(pace_.chunk) {
  StartBackgroundThread(thread_, [this] { Loop(); }, "vkar-audio");
}

AudioStream::~AudioStream() { Close(); }

void AudioStream::Change(const SpeakerChange& change) {
  std::lock_guard lock(mutex_);
  if (!closing_ && incoming_.Push(change)) {
    speakerOn_ = change.on;
    // In a run the writer takes the change up with the chunk that needs it, on its own deadline.
    if (!running_) wake_.notify_one();
  } else {
    ++figures_.changesLost;
  }
}

void AudioStream::Close() {
  bool already = false;
  {
    std::lock_guard lock(mutex_);
    already = closed_;
    closed_ = true;
    closing_ = true;
    wake_.notify_one();
  }
  if (already) return;
  if (thread_.joinable()) thread_.join();
  sink_->Close();
}

AudioStream::Figures AudioStream::Counts() {
  std::lock_guard lock(mutex_);
  return figures_;
}

std::size_t AudioStream::TakeIncoming() {
  std::size_t count = 0;
  while (incoming_.Pop(taken_[count])) ++count;
  return count;
}

void AudioStream::FeedRenderer(std::size_t count) {
  std::int64_t lost = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!renderer_.Queue(taken_[i])) ++lost;
  }
  if (lost > 0) {
    std::lock_guard lock(mutex_);
    figures_.changesLost += lost;
  }
}

// A run is laid the latency behind the present: the change that starts it (stamped with a tick
// of the last few milliseconds) is then heard the latency after its tick, and the first chunks,
// still silent, fill the sink's buffer up to the pace's ahead at once.
void AudioStream::StartRun(std::unique_lock<std::mutex>& lock) {
  const std::int64_t anchor = AudioRenderer::SampleAtNs(NowNs() - pace_.latencyNs, originNs_);
  const std::int64_t position = renderer_.Position();
  if (anchor > position) {
    lock.unlock();
    sink_->Skip(anchor - position);
    renderer_.SkipTo(anchor);
    lock.lock();
  }
  running_ = true;
  ++figures_.runs;
  figures_.firstSampleOfLastRun = renderer_.Position();
}

void AudioStream::Loop() {
  std::unique_lock lock(mutex_);
  while (!closing_) {
    if (!running_) {
      if (incoming_.Empty()) {
        wake_.wait(lock);
        continue;
      }
      StartRun(lock);
      continue;
    }
    // The chunk is written once every change it depends on is surely known, which on the grid
    // is the latency less the ahead after its last sample.
    const std::int64_t needed = renderer_.Position() + static_cast<std::int64_t>(chunk_.size()) +
                                AudioRenderer::kLookaheadSamples;
    const std::int64_t due =
        AudioRenderer::SampleTimeNs(needed, originNs_) + pace_.latencyNs - pace_.aheadNs;
    if (NowNs() < due) {
      wake_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due)));
      continue;
    }
    const std::size_t count = TakeIncoming();
    lock.unlock();
    FeedRenderer(count);
    renderer_.Render(chunk_.data(), chunk_.size());
    sink_->Write(chunk_.data(), chunk_.size());
    const bool ended = renderer_.Idle();
    if (ended) sink_->EndRun();
    lock.lock();
    figures_.samplesWritten += static_cast<std::int64_t>(chunk_.size());
    if (ended) running_ = false;
  }
  // The end: whatever still sounds is switched off now and allowed its fade, all written at once.
  std::size_t count = TakeIncoming();
  if (speakerOn_) {
    taken_[count++] = SpeakerChange{FastTickAt(NowNs(), originNs_), 0, false};
    speakerOn_ = false;
  }
  if (!running_ && count > 0) StartRun(lock);
  lock.unlock();
  FeedRenderer(count);
  if (running_) {
    std::int64_t written = 0;
    // In short steps, so that what is written ends soon after the sound settles, not a long
    // chunk later.
    const std::size_t step = chunk_.size() < kFinalStep ? chunk_.size() : kFinalStep;
    while (!renderer_.Idle() && written < kMostFinalSamples) {
      renderer_.Render(chunk_.data(), step);
      sink_->Write(chunk_.data(), step);
      written += static_cast<std::int64_t>(step);
    }
    sink_->EndRun();
    lock.lock();
    running_ = false;
    figures_.samplesWritten += written;
  }
}

}  // namespace platform
