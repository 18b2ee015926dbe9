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
// 210 ms on a busy machine still has each of its changes placed exactly.
constexpr std::int64_t kFileLatencyNs = 250'000'000;

void Put32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
void Put16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace

WavSink::WavSink(int fd) : fd_(fd) {
  std::array<unsigned char, kHeaderBytes> header{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                                 'f', 'm', 't', ' '};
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
  Put32(&header[4], kHeaderBytes - 8);
  WriteAll(header.data(), header.size());
}

WavSink::~WavSink() { Close(); }

void WavSink::WriteAll(const unsigned char* bytes, std::size_t count) {
  if (failed_) return;
  // A full disk ends the recording, never the program.
  if (!platform::WriteAll(fd_, reinterpret_cast<const char*>(bytes), count)) failed_ = true;
}

void WavSink::UpdateSizes() {
  if (failed_) return;
  const std::uint64_t data = dataBytes_ < kMostDataBytes ? dataBytes_ : kMostDataBytes;
  unsigned char field[4];
  Put32(field, static_cast<std::uint32_t>(data + kHeaderBytes - 8));
  if (pwrite(fd_, field, 4, 4) != 4) failed_ = true;
  Put32(field, static_cast<std::uint32_t>(data));
  if (pwrite(fd_, field, 4, 40) != 4) failed_ = true;
}

void WavSink::Write(const std::int16_t* samples, std::size_t count) {
  if (fd_ < 0) return;
  std::array<unsigned char, 2 * 1024> bytes;
  while (count > 0) {
    const std::size_t part = count < 1024 ? count : 1024;
    for (std::size_t i = 0; i < part; ++i) {
      const auto value = static_cast<std::uint16_t>(samples[i]);
      bytes[2 * i] = static_cast<unsigned char>(value);
      bytes[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    WriteAll(bytes.data(), 2 * part);
    dataBytes_ += 2 * part;
    samples += part;
    count -= part;
  }
  UpdateSizes();
}

void WavSink::Skip(std::int64_t count) {
  if (fd_ < 0) return;
  static const std::array<unsigned char, 2 * 4096> zeros{};
  while (count > 0 && !failed_) {
    const std::int64_t part = count < 4096 ? count : 4096;
    WriteAll(zeros.data(), static_cast<std::size_t>(2 * part));
    dataBytes_ += static_cast<std::uint64_t>(2 * part);
    count -= part;
  }
  UpdateSizes();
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
  return std::make_unique<AudioStream>(std::move(sink), ProgramStartNs(), kFileLatencyNs);
}

}  // namespace platform
