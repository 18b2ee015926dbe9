#include "drivers/zmodem/zmodem_crc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace line {
namespace {

const std::uint8_t* BytesOf(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// The check values every description of the two CRCs gives, and the empty input.
TEST(ZmodemCrc, GivesTheCheckValues) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc16(BytesOf(check), check.size()), 0x31c3);
  EXPECT_EQ(Crc32(BytesOf(check), check.size()), 0xcbf43926u);
  EXPECT_EQ(Crc16(nullptr, 0), 0);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

// A file read in pieces of any size has the CRC-32 of its bytes read at once.
TEST(ZmodemCrc, ACrc32GoesOnFromWhereItStood) {
  std::string bytes(100000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  const std::uint32_t whole = Crc32(BytesOf(bytes), bytes.size());
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{65537}}) {
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      crc = Crc32(BytesOf(bytes) + at, std::min(piece, bytes.size() - at), crc);
    EXPECT_EQ(crc, whole) << piece;
  }
}

}  // namespace
}  // namespace line
