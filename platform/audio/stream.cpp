#include "platform/audio/stream.h"

#include <time.h>

#include "platform/time/background_thread.h"
#include "platform/time/clock.h"
#include "platform/time/tick_grid.h"

namespace platform {
namespace {

// At the end, sound still under way is given this long to fade out, at most.
constexpr std::int64_t kMostFinalSamples = 10 * AudioRenderer::kSampleRate;

}  // namespace

AudioStream::AudioStream(std::unique_ptr<AudioSink> sink, std::int64_t originNs, std::int64_t latencyNs)
    : sink_(std::move(sink)), originNs_(originNs), latencyNs_(latencyNs) {
  InitMonotonicWait(mutex_, wake_);
  started_ = StartBackgroundThread(thread_, &AudioStream::Body, this, "vkar-audio");
}

AudioStream::~AudioStream() {
  Close();
  pthread_cond_destroy(&wake_);
  pthread_mutex_destroy(&mutex_);
}

void AudioStream::Change(const SpeakerChange& change) {
  pthread_mutex_lock(&mutex_);
  if (!closing_ && incoming_.Push(change)) {
    speakerOn_ = change.on;
    pthread_cond_signal(&wake_);
  } else {
    ++figures_.changesLost;
  }
  pthread_mutex_unlock(&mutex_);
}

void AudioStream::Close() {
  pthread_mutex_lock(&mutex_);
  const bool already = closed_;
  closed_ = true;
  closing_ = true;
  pthread_cond_signal(&wake_);
  pthread_mutex_unlock(&mutex_);
  if (already) return;
  if (started_) pthread_join(thread_, nullptr);
  sink_->Close();
}

AudioStream::Figures AudioStream::Counts() {
  pthread_mutex_lock(&mutex_);
  const Figures figures = figures_;
  pthread_mutex_unlock(&mutex_);
  return figures;
}

void* AudioStream::Body(void* self) {
  static_cast<AudioStream*>(self)->Loop();
  return nullptr;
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
    pthread_mutex_lock(&mutex_);
    figures_.changesLost += lost;
    pthread_mutex_unlock(&mutex_);
  }
}

// A run is laid the latency behind the present: the change that starts it (stamped with a tick
// of the last few milliseconds) is then heard the latency after its tick, and the first chunks,
// still silent, fill the sink's buffer up to kAheadNs at once.
void AudioStream::StartRun() {
  const std::int64_t anchor = AudioRenderer::SampleAtNs(NowNs() - latencyNs_, originNs_);
  const std::int64_t position = renderer_.Position();
  if (anchor > position) {
    pthread_mutex_unlock(&mutex_);
    sink_->Skip(anchor - position);
    renderer_.SkipTo(anchor);
    pthread_mutex_lock(&mutex_);
  }
  running_ = true;
  ++figures_.runs;
  figures_.firstSampleOfLastRun = renderer_.Position();
}

void AudioStream::Loop() {
  pthread_mutex_lock(&mutex_);
  while (!closing_) {
    if (!running_) {
      if (incoming_.Empty()) {
        pthread_cond_wait(&wake_, &mutex_);
        continue;
      }
      StartRun();
      continue;
    }
    // The chunk is written once every change it depends on is surely known, which on the grid
    // is the latency less kAheadNs after its last sample.
    const std::int64_t needed = renderer_.Position() + static_cast<std::int64_t>(kChunk) +
                                AudioRenderer::kLookaheadSamples;
    const std::int64_t due = AudioRenderer::SampleTimeNs(needed, originNs_) + latencyNs_ - kAheadNs;
    if (NowNs() < due) {
      const timespec until = ToTimespec(due);
      pthread_cond_timedwait(&wake_, &mutex_, &until);
      continue;
    }
    const std::size_t count = TakeIncoming();
    pthread_mutex_unlock(&mutex_);
    FeedRenderer(count);
    renderer_.Render(chunk_.data(), kChunk);
    sink_->Write(chunk_.data(), kChunk);
    const bool ended = renderer_.Idle();
    if (ended) sink_->EndRun();
    pthread_mutex_lock(&mutex_);
    figures_.samplesWritten += static_cast<std::int64_t>(kChunk);
    if (ended) running_ = false;
  }
  // The end: whatever still sounds is switched off now and allowed its fade, all written at once.
  std::size_t count = TakeIncoming();
  if (speakerOn_) {
    taken_[count++] = SpeakerChange{FastTickAt(NowNs(), originNs_), 0, false};
    speakerOn_ = false;
  }
  if (!running_ && count > 0) StartRun();
  pthread_mutex_unlock(&mutex_);
  FeedRenderer(count);
  if (running_) {
    std::int64_t written = 0;
    while (!renderer_.Idle() && written < kMostFinalSamples) {
      renderer_.Render(chunk_.data(), kChunk);
      sink_->Write(chunk_.data(), kChunk);
      written += static_cast<std::int64_t>(kChunk);
    }
    sink_->EndRun();
    running_ = false;
    pthread_mutex_lock(&mutex_);
    figures_.samplesWritten += written;
    pthread_mutex_unlock(&mutex_);
  }
}

}  // namespace platform
