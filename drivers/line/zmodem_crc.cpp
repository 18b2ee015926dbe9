/*
 * Computes the two checksums that Zmodem headers and subpackets carry: the 16-bit one bit by bit,
 * the 32-bit one through a table built at compile time.
 */
#include "drivers/line/zmodem_crc.h"

#include <array>

namespace line {
namespace {

// The reflected CRC-32's table, one entry per byte value: a file of megabytes is read through it.
constexpr std::array<std::uint32_t, 256> Crc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t value = 0; value < 256; ++value) {
    std::uint32_t crc = value;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xedb88320U : crc >> 1;
    table[value] = crc;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32Table = Crc32Table();

}  // namespace

// The highest bit goes first, from a start of zero, so a count of 0 gives 0.
std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t crc = 0;
  for (std::size_t at = 0; at < count; ++at) {
    crc = static_cast<std::uint16_t>(crc ^ (bytes[at] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Inverting crc here undoes the inversion of an earlier return, so a result passed back in
// continues over the next piece.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc) {
  crc = ~crc;
  for (std::size_t at = 0; at < count; ++at) crc = kCrc32Table[(crc ^ bytes[at]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

}  // namespace line
