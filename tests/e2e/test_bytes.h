#pragma once
// Files the transfer tests send: bytes of every value in an order no compression or escaping
// rule expects; and their CRC-32.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace e2e {

inline std::string BinaryBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The CRC-32 of bytes, as Zmodem and zlib compute it, a bit at a time: written apart from the
// drivers' own, as a test's should be.
inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffffU;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xedb88320U : crc >> 1;
  }
  return ~crc;
}

}  // namespace e2e
