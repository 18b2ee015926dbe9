#pragma once
// The two CRCs Zmodem carries: CRC-16 (polynomial 0x1021, from 0, most significant bit first) on
// hex headers and the 16-bit binary forms, CRC-32 (the common reflected one) on the 32-bit forms,
// and the CRC-32 of a file's first bytes that a receiver may ask the sender for. No I/O.

#include <cstddef>
#include <cstdint>

namespace line {

std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t count);

// The CRC-32 of bytes, after the bytes a running CRC (`crc`, as an earlier call returned it, or
// 0 to begin) stands for.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0);

}  // namespace line
