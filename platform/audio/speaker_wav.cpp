#include "platform/audio/speaker_wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "platform/audio/renderer.h"
#include "platform/common/write_all.h"
#include "platform/time/clock.h"

namespace platform {
namespace {

constexpr auto kSampleRate = static_cast<std::uint32_t>(kSampleRateHz);
constexpr std::uint32_t kHeaderBytes = 44;
// A RIFF size field holds 32 bits; past that the file keeps growing but says it is full.
constexpr std::uint64_t kMostDataBytes = 0xFFFF'FFFFull - kHeaderBytes;
// The file is written a quarter second behind the sound, so that a player delayed by up to
// 210 ms on a busy machine still has each of its changes placed exactly. Nobody plays it as it
// is written, so it is written in large chunks, a few a second.
constexpr StreamPace kFilePace{250'000'000, 40'000'000, kSampleRateHz / 4};

void Put32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
void Put16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

// The header of a file whose data holds `dataBytes`.
std::array<unsigned char, kHeaderBytes> Header(std::uint64_t dataBytes) {
  const auto data = static_cast<std::uint32_t>(dataBytes < kMostDataBytes ? dataBytes : kMostDataBytes);
  std::array<unsigned char, kHeaderBytes> header{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                                 'f', 'm', 't', ' '};
  Put32(&header[4], data + kHeaderBytes - 8);
  Put32(&header[16], 16);              // the format chunk's size
  Put16(&header[20], 1);               // PCM
  Put16(&header[22], 1);               // mono
  Put32(&header[24], kSampleRate);
  Put32(&header[28], kSampleRate * 2);  // bytes per second
  Put16(&header[32], 2);               // bytes per sample frame
  Put16(&header[34], 16);              // bits per sample
  header[36] = 'd';
  header[37] = 'a';
  header[38] = 't';
  header[39] = 'a';
  Put32(&header[40], data);
  return header;
}

}  // namespace

WavSink::WavSink(int fd) : fd_(fd) {
  const std::array<unsigned char, kHeaderBytes> header = Header(0);
  WriteAll(header.data(), header.size());
}

WavSink::~WavSink() { Close(); }

void WavSink::WriteAll(const unsigned char* bytes, std::size_t count) {
  if (failed_) return;
  // A full disk ends the recording, never the program.
  if (!platform::WriteAll(fd_, reinterpret_cast<const char*>(bytes), count)) failed_ = true;
}

// The header in one write, at the front of the file; the data is written at the end.
void WavSink::UpdateSizes() {
  if (failed_ || sizedBytes_ == dataBytes_) return;
  const std::array<unsigned char, kHeaderBytes> header = Header(dataBytes_);
  if (pwrite(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) failed_ = true;
  sizedBytes_ = dataBytes_;
}

void WavSink::Append(const unsigned char* bytes, std::size_t count) {
  WriteAll(bytes, count);
  dataBytes_ += count;
  if (dataBytes_ - sizedBytes_ >= kSizesLagBytes) UpdateSizes();
}

StreamPace WavSink::Pace() const { return kFilePace; }

void WavSink::Write(const std::int16_t* samples, std::size_t count) {
  if (fd_ < 0) return;
  while (count > 0 && !failed_) {
    const std::size_t part = count < kStagedSamples ? count : kStagedSamples;
    for (std::size_t i = 0; i < part; ++i) {
      const auto value = static_cast<std::uint16_t>(samples[i]);
      staged_[2 * i] = static_cast<unsigned char>(value);
      staged_[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    Append(staged_.data(), 2 * part);
    samples += part;
    count -= part;
  }
}

void WavSink::Skip(std::int64_t count) {
  if (fd_ < 0) return;
  static const std::array<unsigned char, 2 * kStagedSamples> zeros{};
  while (count > 0 && !failed_) {
    const std::int64_t part = count < static_cast<std::int64_t>(kStagedSamples) ? count : kStagedSamples;
    Append(zeros.data(), static_cast<std::size_t>(2 * part));
    count -= part;
  }
}

void WavSink::Close() {
  if (fd_ < 0) return;
  UpdateSizes();
  close(fd_);
  fd_ = -1;
}

std::unique_ptr<AudioSink> OpenWavSink(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::make_unique<WavSink>(fd);
}

std::unique_ptr<Speaker> OpenWavSpeaker(const char* path) {
  std::unique_ptr<AudioSink> sink = OpenWavSink(path);
  if (!sink) return nullptr;
  return std::make_unique<AudioStream>(std::move(sink), ProgramStartNs());
}

}  // namespace platform
