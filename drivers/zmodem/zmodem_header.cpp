#include "drivers/zmodem/zmodem_header.h"

#include <cstring>

#include "drivers/zmodem/zmodem_crc.h"
#include "platform/common/ascii.h"

namespace line {

bool IsZmodemFlowControl(std::uint8_t byte) { return (byte & 0x7f) == 0x11 || (byte & 0x7f) == 0x13; }

std::optional<std::uint8_t> ZdleUnescaped(std::uint8_t byte) {
  if (byte == 'l') return 0x7f;
  if (byte == 'm') return 0xff;
  if ((byte & 0x60) == 0x40) return static_cast<std::uint8_t>(byte ^ 0x40);
  return std::nullopt;
}

bool ZmodemCrcRight(const std::uint8_t* bytes, std::size_t count, const std::uint8_t* crc, bool crc32) {
  if (crc32) {
    const std::uint32_t sent = static_cast<std::uint32_t>(crc[0]) | static_cast<std::uint32_t>(crc[1]) << 8 |
                               static_cast<std::uint32_t>(crc[2]) << 16 | static_cast<std::uint32_t>(crc[3]) << 24;
    return Crc32(bytes, count) == sent;
  }
  return Crc16(bytes, count) == (crc[0] << 8 | crc[1]);
}

std::optional<ZmodemHeader> ZmodemHeaderReader::Byte(std::uint8_t byte) {
  ++length_;
  switch (state_) {
    case State::kIdle:
      break;
    case State::kPad:
      if (byte == kZpad || IsZmodemFlowControl(byte)) return std::nullopt;
      if (byte == kZdle) {
        state_ = State::kAfterZdle;
        return std::nullopt;
      }
      break;
    case State::kAfterZdle:
      have_ = 0;
      nibbles_ = 0;
      crc32_ = false;
      binary_ = byte != 'B';
      if (byte == 'B') {
        state_ = State::kHex;
        return std::nullopt;
      }
      if (byte == 'A' || byte == 'C') {
        crc32_ = byte == 'C';
        state_ = State::kBinary;
        return std::nullopt;
      }
      break;
    case State::kHex: {
      const int value = platform::SmallHexDigitValue(static_cast<char>(byte));
      if (value < 0) break;
      if (nibbles_ % 2 == 0) header_[have_] = static_cast<std::uint8_t>(value << 4);
      else header_[have_++] |= static_cast<std::uint8_t>(value);
      return ++nibbles_ == 14 ? Ended() : std::nullopt;
    }
    case State::kBinary:
      if (IsZmodemFlowControl(byte)) return std::nullopt;
      if (byte == kZdle) {
        state_ = State::kBinaryEscape;
        return std::nullopt;
      }
      header_[have_++] = byte;
      return have_ == (crc32_ ? 9 : 7) ? Ended() : std::nullopt;
    case State::kBinaryEscape: {
      if (IsZmodemFlowControl(byte)) return std::nullopt;
      const std::optional<std::uint8_t> value = ZdleUnescaped(byte);
      if (!value) break;
      header_[have_++] = *value;
      state_ = State::kBinary;
      return have_ == (crc32_ ? 9 : 7) ? Ended() : std::nullopt;
    }
  }
  // No header goes on here; the byte may begin the next.
  state_ = byte == kZpad ? State::kPad : State::kIdle;
  length_ = state_ == State::kPad ? 1 : 0;
  return std::nullopt;
}

std::optional<ZmodemHeader> ZmodemHeaderReader::Next(std::string_view bytes, std::size_t& at) {
  while (at < bytes.size()) {
    if (state_ == State::kIdle) {
      const void* pad = std::memchr(bytes.data() + at, kZpad, bytes.size() - at);
      if (pad == nullptr) {
        at = bytes.size();
        return std::nullopt;
      }
      at = static_cast<std::size_t>(static_cast<const char*>(pad) - bytes.data());
    }
    if (std::optional<ZmodemHeader> header = Byte(static_cast<std::uint8_t>(bytes[at++]))) return header;
  }
  return std::nullopt;
}

std::optional<ZmodemHeader> ZmodemHeaderReader::Ended() {
  state_ = State::kIdle;
  endedLength_ = length_;
  length_ = 0;
  if (!ZmodemCrcRight(header_, 5, header_ + 5, crc32_)) return std::nullopt;
  ZmodemHeader header;
  header.type = header_[0];
  header.fields = static_cast<std::uint32_t>(header_[1]) | static_cast<std::uint32_t>(header_[2]) << 8 |
                  static_cast<std::uint32_t>(header_[3]) << 16 | static_cast<std::uint32_t>(header_[4]) << 24;
  header.binary = binary_;
  header.crc32 = crc32_;
  return header;
}

}  // namespace line
