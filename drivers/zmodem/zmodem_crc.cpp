#include "drivers/zmodem/zmodem_crc.h"

#include <zlib.h>

namespace line {

std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t crc = 0;
  for (std::size_t at = 0; at < count; ++at) {
    crc = static_cast<std::uint16_t>(crc ^ (bytes[at] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// zlib's, the same polynomial and reflection, a word at a time: a part of gigabytes is read in
// well under a second.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc) {
  return static_cast<std::uint32_t>(crc32_z(crc, bytes, count));
}

}  // namespace line
