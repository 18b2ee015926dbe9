#pragma once
// Zmodem's headers read from a stream of Zmodem bytes a byte at a time, as they pass: every form
// a Zmodem program sends one in counts, hex (ZPAD ZPAD ZDLE 'B', lrzsz's form for most headers),
// binary with a 16-bit CRC (ZPAD ZDLE 'A') and binary with a 32-bit CRC (ZPAD ZDLE 'C'), each only
// with its CRC right. The bytes are anyone's: the state kept is a header's few bytes. No I/O.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace line {

inline constexpr std::uint8_t kZpad = '*';
inline constexpr std::uint8_t kZdle = 0x18;
inline constexpr std::uint8_t kZfile = 4;
inline constexpr std::uint8_t kZfin = 8;

// The flow-control bytes (XON, XOFF, with or without the high bit), which Zmodem's readers pass
// over wherever they come.
bool IsZmodemFlowControl(std::uint8_t byte);

// The byte ZDLE and `byte` stand for: 0x7f for 'l', 0xff for 'm', else the byte less 0x40 for
// one of 0x40..0x5f and 0xc0..0xdf; nothing for any other.
std::optional<std::uint8_t> ZdleUnescaped(std::uint8_t byte);

// Whether crc (2 bytes, most significant first, or 4, least significant first) is the CRC of
// the count bytes.
bool ZmodemCrcRight(const std::uint8_t* bytes, std::size_t count, const std::uint8_t* crc, bool crc32);

struct ZmodemHeader {
  std::uint8_t type = 0;
  std::uint32_t fields = 0;  // its four bytes, the first the least significant
  bool binary = false;       // sent in a binary form (else hex)
  bool crc32 = false;        // with the 32-bit CRC
};

class ZmodemHeaderReader {
 public:
  // One more byte; the header it ends, when it ends one whose CRC is right.
  std::optional<ZmodemHeader> Byte(std::uint8_t byte);
  // The bytes from `at` on, up to the end of the first header whose CRC is right, which is
  // returned, `at` just after it; none when the bytes end none (`at` at their end). Between
  // headers, the bytes before the next ZPAD are passed over at once: nothing else begins one.
  std::optional<ZmodemHeader> Next(std::string_view bytes, std::size_t& at);
  // The bytes of the header under way, from its first ZPAD on; 0 between headers.
  std::size_t Pending() const { return state_ == State::kIdle ? 0 : length_; }
  // The bytes of the header that ended last (right or not), from its first ZPAD on.
  std::size_t EndedLength() const { return endedLength_; }

 private:
  enum class State { kIdle, kPad, kAfterZdle, kHex, kBinary, kBinaryEscape };
  std::optional<ZmodemHeader> Ended();

  State state_ = State::kIdle;
  bool crc32_ = false;           // binary: the 32-bit CRC's form
  bool binary_ = false;
  std::uint8_t header_[9] = {};  // type, four bytes, the CRC (2 or 4 bytes)
  int have_ = 0;                 // header bytes so far
  int nibbles_ = 0;              // hex: digits so far
  std::size_t length_ = 0;       // bytes of the header under way
  std::size_t endedLength_ = 0;
};

}  // namespace line
