#pragma once
// Zmodem's ZFIN header (the end of a session) found in a stream of Zmodem bytes as they pass, in
// pieces of any size. Every form a Zmodem program sends a header in counts: hex (ZPAD ZPAD ZDLE
// 'B', what lrzsz sends ZFIN as), binary with a 16-bit CRC (ZPAD ZDLE 'A') and binary with a
// 32-bit CRC (ZPAD ZDLE 'C'), each only with its CRC right. The bytes are anyone's: the state
// kept is a header's few bytes. No I/O.

#include <cstdint>
#include <string_view>

namespace line {

class ZfinFinder {
 public:
  // More of the stream.
  void Take(std::string_view bytes);
  // Whether a whole ZFIN header has passed, in anything taken so far.
  bool Found() const { return found_; }

 private:
  enum class State { kIdle, kPad, kZdle, kHex, kBinary, kBinaryEscape };
  void Byte(std::uint8_t byte);
  void Header();

  State state_ = State::kIdle;
  bool crc32_ = false;          // binary: the 32-bit CRC's form
  std::uint8_t header_[9] = {};  // type, four bytes, the CRC (2 or 4 bytes)
  int have_ = 0;                // header bytes so far
  int nibbles_ = 0;             // hex: digits so far
  bool found_ = false;
};

}  // namespace line
