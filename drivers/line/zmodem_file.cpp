/*
 * Follows a stream of Zmodem bytes, in pieces of any size, and reads the file name, size and time
 * offered after a ZFILE header. Byte runs a state machine that gathers one header; Header checks
 * its CRC and, for a ZFILE, opens a Subpacket, which takes the bytes after it until its own CRC is
 * whole and End has the data parsed. Open subpackets get a byte before Byte does, and the state
 * carries over between calls. HexHeader goes the other way and builds a header's text.
 */
#include "drivers/line/zmodem_file.h"

#include <cstdio>

#include "drivers/line/zmodem_crc.h"

namespace line {

namespace {

constexpr std::uint8_t kZpad = '*';
constexpr std::uint8_t kZdle = 0x18;
constexpr std::uint8_t kZfile = 4;
// A subpacket's longest: a receiver reads a ZFILE's into a buffer of 1024 bytes.
constexpr std::size_t kDataMost = 1024;
// Subpackets read at once: ZFILE headers within a subpacket's bytes are a sender's doing, and
// the first ones are kept, the one a receiver reads among them.
constexpr std::size_t kSubpacketsMost = 4;

// XON and XOFF, with the high bit set or not: 0x11, 0x91, 0x13 and 0x93.
bool IsFlowControl(std::uint8_t byte) { return (byte & 0x7f) == 0x11 || (byte & 0x7f) == 0x13; }

bool IsFrameEnd(std::uint8_t byte) { return byte >= 'h' && byte <= 'k'; }  // ZCRCE, ZCRCG, ZCRCQ, ZCRCW

int HexValue(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

// ZDLE and the byte after it: 0x7f, 0xff, or the byte less 0x40; -1 when it stands for none.
int Unescaped(std::uint8_t byte) {
  if (byte == 'l') return 0x7f;
  if (byte == 'm') return 0xff;
  // Bits 6 and 5 must be 1 and 0, so 0x58 gives 0x18, ZDLE itself, while 0x38 stands for nothing.
  if ((byte & 0x60) == 0x40) return byte ^ 0x40;
  return -1;
}

// A number of digits in base from text at `at`, blanks before it passed over; -1 when none.
long long Number(std::string_view text, std::size_t& at, int base) {
  while (at < text.size() && text[at] == ' ') ++at;
  long long value = 0;
  bool any = false;
  while (at < text.size() && text[at] >= '0' && text[at] < '0' + base) {
    // Tested before the multiplication, so value stays far below the overflow of a long long.
    if (value > (1LL << 52)) return -1;  // past any file or time
    value = value * base + (text[at] - '0');
    any = true;
    ++at;
  }
  return any ? value : -1;
}

}  // namespace

std::optional<ZfileOffer> ParseZfileInfo(std::string_view data) {
  const std::size_t end = data.find('\0');
  const std::string_view name = data.substr(0, end);
  if (name.empty()) return std::nullopt;
  ZfileOffer offer{std::string(name), -1, 0};
  if (end == std::string_view::npos) return offer;
  const std::string_view info = data.substr(end + 1);
  std::size_t at = 0;
  // The position moves on with each number: after the name's NUL, "120 17" gives size 120 and
  // then, read as octal, time 15. Without a size the time is not looked for, and a missing or zero
  // time stays 0.
  offer.size = Number(info, at, 10);
  if (offer.size < 0) return offer;
  const long long mtime = Number(info, at, 8);
  if (mtime > 0) offer.mtime = mtime;
  return offer;
}

std::vector<ZfileOffer> ZfileFinder::Take(std::string_view bytes) {
  std::vector<ZfileOffer> found;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    // The subpackets' byte first: a header that ends with it begins a subpacket after it.
    for (Subpacket& subpacket : subpackets_) {
      if (std::optional<ZfileOffer> offer = subpacket.Take(byte)) found.push_back(std::move(*offer));
    }
    std::erase_if(subpackets_, [](const Subpacket& one) { return one.step == Subpacket::Step::kDone; });
    Byte(byte);
  }
  return found;
}

std::string HexHeader(std::uint8_t type, std::uint32_t fields) {
  const std::uint8_t header[5] = {type, static_cast<std::uint8_t>(fields), static_cast<std::uint8_t>(fields >> 8),
                                  static_cast<std::uint8_t>(fields >> 16), static_cast<std::uint8_t>(fields >> 24)};
  const std::uint16_t crc = Crc16(header, 5);
  char text[32];
  // The literal is split after \x18 because B is a hex digit and would be read as part of the
  // escape. The text takes 21 characters and its NUL, within the 32.
  std::snprintf(text, sizeof text, "**\x18" "B%02x%02x%02x%02x%02x%04x\r\x8a\x11", header[0], header[1], header[2],
                header[3], header[4], crc);
  return text;
}

// Stops right after the header's last byte and returns how many bytes that took; the rest of the
// piece has not been looked at. After a hex header that rest begins with its line end. Offers
// completed on the way are dropped.
std::optional<FoundHeader> ZfileFinder::TakeUntilHeader(std::string_view bytes, std::uint8_t type) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    for (Subpacket& subpacket : subpackets_) subpacket.Take(byte);
    std::erase_if(subpackets_, [](const Subpacket& one) { return one.step == Subpacket::Step::kDone; });
    ended_ = false;
    Byte(byte);
    if (ended_ && type_ == type) return FoundHeader{at + 1, fields_};
  }
  return std::nullopt;
}

// A return keeps the header going; a break gives it up and falls to the last line, where the same
// byte is looked at again, since a '*' that spoils one header may begin the next.
void ZfileFinder::Byte(std::uint8_t byte) {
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
      binary_ = byte != 'B';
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
      // Two digits make a byte, the high half first: '0' then '4' store 0x04. Fourteen digits are
      // the type, four field bytes and a 16-bit CRC.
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
    case State::kBinaryEscape: {
      if (IsFlowControl(byte)) return;
      const int value = Unescaped(byte);
      if (value < 0) break;
      header_[have_++] = static_cast<std::uint8_t>(value);
      // Set before Header runs, which puts the state to idle; the other way round, a finished
      // header would go on storing bytes.
      state_ = State::kBinary;
      if (have_ == (crc32_ ? 9 : 7)) Header();
      return;
    }
  }
  state_ = byte == kZpad ? State::kPad : State::kIdle;
}

void ZfileFinder::Header() {
  state_ = State::kIdle;
  bool right = false;
  if (crc32_) {
    const std::uint32_t sent = static_cast<std::uint32_t>(header_[5]) | static_cast<std::uint32_t>(header_[6]) << 8 |
                               static_cast<std::uint32_t>(header_[7]) << 16 | static_cast<std::uint32_t>(header_[8]) << 24;
    right = Crc32(header_, 5) == sent;
  } else {
    // The 16-bit CRC comes high byte first, unlike the 32-bit one above and the fields below,
    // which come low byte first.
    right = Crc16(header_, 5) == (header_[5] << 8 | header_[6]);
  }
  if (!right) return;
  ended_ = true;
  type_ = header_[0];
  fields_ = static_cast<std::uint32_t>(header_[1]) | static_cast<std::uint32_t>(header_[2]) << 8 |
            static_cast<std::uint32_t>(header_[3]) << 16 | static_cast<std::uint32_t>(header_[4]) << 24;
  if (header_[0] != kZfile || subpackets_.size() >= kSubpacketsMost) return;
  Subpacket subpacket;
  subpacket.crc32 = crc32_;
  // A hex header ends with CR LF, which a receiver reads as they come, whatever they are: the
  // byte after the header, and one more after a CR.
  if (!binary_) subpacket.step = Subpacket::Step::kHexEnd;
  subpackets_.push_back(std::move(subpacket));
}

std::optional<ZfileOffer> ZfileFinder::Subpacket::Take(std::uint8_t byte) {
  if (step == Step::kHexEnd) {
    step = (byte & 0x7f) == '\r' ? Step::kHexLineFeed : Step::kBytes;
    return std::nullopt;
  }
  if (step == Step::kHexLineFeed) {
    step = Step::kBytes;
    return std::nullopt;
  }
  if (IsFlowControl(byte)) return std::nullopt;
  switch (step) {
    case Step::kHexEnd:
    case Step::kHexLineFeed:
    case Step::kDone:
      return std::nullopt;
    case Step::kBytes:
      if (byte == kZdle) step = Step::kEscape;
      else bytes.push_back(static_cast<char>(byte));
      break;
    case Step::kEscape: {
      if (IsFrameEnd(byte)) {
        // The end byte is counted in the CRC, so it is kept with the data until End has checked
        // it.
        bytes.push_back(static_cast<char>(byte));
        step = Step::kCrc;
        return std::nullopt;
      }
      const int value = Unescaped(byte);
      if (value < 0) {
        step = Step::kDone;
        return std::nullopt;
      }
      bytes.push_back(static_cast<char>(value));
      step = Step::kBytes;
      break;
    }
    case Step::kCrc:
      if (byte == kZdle) {
        step = Step::kCrcEscape;
        return std::nullopt;
      }
      crc[crcHave++] = byte;
      return crcHave == (crc32 ? 4 : 2) ? End() : std::nullopt;
    case Step::kCrcEscape: {
      const int value = Unescaped(byte);
      if (value < 0) {
        step = Step::kDone;
        return std::nullopt;
      }
      crc[crcHave++] = static_cast<std::uint8_t>(value);
      step = Step::kCrc;
      return crcHave == (crc32 ? 4 : 2) ? End() : std::nullopt;
    }
  }
  // The end byte returns before this test, so 1024 data bytes and their end pass, while a 1025th
  // data byte gives the subpacket up.
  if (bytes.size() > kDataMost) step = Step::kDone;
  return std::nullopt;
}

// Marked done first, so the caller drops the subpacket whether its CRC is right or not. bytes
// holds at least the end byte here, which keeps the size less one from wrapping.
std::optional<ZfileOffer> ZfileFinder::Subpacket::End() {
  step = Step::kDone;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  bool right = false;
  if (crc32) {
    const std::uint32_t sent = static_cast<std::uint32_t>(crc[0]) | static_cast<std::uint32_t>(crc[1]) << 8 |
                               static_cast<std::uint32_t>(crc[2]) << 16 | static_cast<std::uint32_t>(crc[3]) << 24;
    right = Crc32(data, bytes.size()) == sent;
  } else {
    right = Crc16(data, bytes.size()) == (crc[0] << 8 | crc[1]);
  }
  if (!right) return std::nullopt;
  // Without its end byte, the subpacket's data.
  return ParseZfileInfo(std::string_view(bytes).substr(0, bytes.size() - 1));
}

}  // namespace line
