#pragma once
// Measuring recorded sound in tests: the samples of a 16-bit little-endian recording, the
// fields of a WAV header, and a tone's pitch from its rising zero crossings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The unsigned 32-bit little-endian field at byte `at`.
inline std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// The signed 16-bit little-endian samples from byte `offset` on (a last odd byte is left out).
inline std::vector<std::int16_t> DecodeS16le(const std::string& bytes, std::size_t offset) {
  std::vector<std::int16_t> samples((bytes.size() - offset) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[offset + 2 * i]) |
                                           static_cast<unsigned char>(bytes[offset + 2 * i + 1]) << 8);
  }
  return samples;
}

// Where the signal crosses zero upwards between samples first and end, interpolated between
// the two samples around each crossing.
inline std::vector<double> RisingZeroCrossings(const std::vector<std::int16_t>& samples, std::size_t first,
                                               std::size_t end) {
  std::vector<double> crossings;
  for (std::size_t n = first; n + 1 < end; ++n) {
    if (samples[n] < 0 && samples[n + 1] >= 0) {
      crossings.push_back(static_cast<double>(n) + static_cast<double>(-samples[n]) / (samples[n + 1] - samples[n]));
    }
  }
  return crossings;
}

// The pitch of a steady tone from its rising crossings (at least two): whole periods over the
// samples they span.
inline double PitchHz(const std::vector<double>& crossings, double sampleRateHz) {
  return sampleRateHz * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

}  // namespace platform
