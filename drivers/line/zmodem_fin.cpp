#include "drivers/line/zmodem_fin.h"

#include "drivers/line/zmodem_crc.h"

namespace line {

namespace {

constexpr std::uint8_t kZpad = '*';
constexpr std::uint8_t kZdle = 0x18;
constexpr std::uint8_t kZfin = 8;

// Flow control bytes, which Zmodem's readers pass over wherever they come.
bool IsFlowControl(std::uint8_t byte) { return (byte & 0x7f) == 0x11 || (byte & 0x7f) == 0x13; }

int HexValue(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

}  // namespace

void ZfinFinder::Take(std::string_view bytes) {
  for (const char c : bytes) Byte(static_cast<std::uint8_t>(c));
}

void ZfinFinder::Byte(std::uint8_t byte) {
  switch (state_) {
    case State::kIdle:
      break;
    case State::kPad:
      if (byte == kZpad || IsFlowControl(byte)) return;
      if (byte == kZdle) {
        state_ = State::kZdle;
        return;
      }
      break;
    case State::kZdle:
      have_ = 0;
      nibbles_ = 0;
      crc32_ = false;
      if (byte == 'B') {
        state_ = State::kHex;
        return;
      }
      if (byte == 'A' || byte == 'C') {
        crc32_ = byte == 'C';
        state_ = State::kBinary;
        return;
      }
      break;
    case State::kHex: {
      const int value = HexValue(byte);
      if (value < 0) break;
      if (nibbles_ % 2 == 0) header_[have_] = static_cast<std::uint8_t>(value << 4);
      else header_[have_++] |= static_cast<std::uint8_t>(value);
      if (++nibbles_ == 14) Header();
      return;
    }
    case State::kBinary:
      if (IsFlowControl(byte)) return;
      if (byte == kZdle) {
        state_ = State::kBinaryEscape;
        return;
      }
      header_[have_++] = byte;
      if (have_ == (crc32_ ? 9 : 7)) Header();
      return;
    case State::kBinaryEscape:
      if (IsFlowControl(byte)) return;
      // ZDLE 'l' and 'm' stand for 0x7f and 0xff; ZDLE before any other of 0x40..0x5f, 0xc0..0xdf
      // for that byte less 0x40. Anything else is no header.
      if (byte == 'l') byte = 0x7f;
      else if (byte == 'm') byte = 0xff;
      else if ((byte & 0x60) == 0x40) byte ^= 0x40;
      else break;
      header_[have_++] = byte;
      state_ = State::kBinary;
      if (have_ == (crc32_ ? 9 : 7)) Header();
      return;
  }
  // No header goes on here; the byte may begin the next.
  state_ = byte == kZpad ? State::kPad : State::kIdle;
}

void ZfinFinder::Header() {
  state_ = State::kIdle;
  if (header_[0] != kZfin) return;
  bool right = false;
  if (crc32_) {
    const std::uint32_t sent = static_cast<std::uint32_t>(header_[5]) | static_cast<std::uint32_t>(header_[6]) << 8 |
                               static_cast<std::uint32_t>(header_[7]) << 16 | static_cast<std::uint32_t>(header_[8]) << 24;
    right = Crc32(header_, 5) == sent;
  } else {
    right = Crc16(header_, 5) == (header_[5] << 8 | header_[6]);
  }
  if (right) found_ = true;
}

}  // namespace line
