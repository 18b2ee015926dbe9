#include "drivers/zmodem/zmodem_file.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "drivers/zmodem/zmodem_crc.h"

namespace line {

namespace {

// A subpacket's longest: a receiver reads a ZFILE's into a buffer of 1024 bytes.
constexpr std::size_t kDataMost = 1024;
// Subpackets read at once: ZFILE headers within a subpacket's bytes are a sender's doing, and
// the first ones are kept, the one a receiver reads among them.
constexpr std::size_t kSubpacketsMost = 4;

bool IsFrameEnd(std::uint8_t byte) { return byte >= 'h' && byte <= 'k'; }  // ZCRCE, ZCRCG, ZCRCQ, ZCRCW

// A number of digits in base from text at `at`, blanks before it passed over; -1 when none.
long long Number(std::string_view text, std::size_t& at, int base) {
  while (at < text.size() && text[at] == ' ') ++at;
  long long value = 0;
  bool any = false;
  while (at < text.size() && text[at] >= '0' && text[at] < '0' + base) {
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
  offer.size = Number(info, at, 10);
  if (offer.size < 0) return offer;
  const long long mtime = Number(info, at, 8);
  if (mtime > 0) offer.mtime = mtime;
  return offer;
}

std::vector<ZfileOffer> ZfileFinder::Take(std::string_view bytes) {
  std::vector<ZfileOffer> found;
  for (std::size_t at = 0; at < bytes.size();) {
    // With no subpacket being read, only a header can matter: the reader passes over the rest.
    if (subpackets_.empty()) {
      if (const std::optional<ZmodemHeader> header = reader_.Next(bytes, at)) Header(*header);
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(bytes[at++]);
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
  std::snprintf(text, sizeof text, "**\x18" "B%02x%02x%02x%02x%02x%04x\r\x8a\x11", header[0], header[1], header[2],
                header[3], header[4], crc);
  return text;
}

void LateAnswerFilter::Start() {
  watching_ = true;
  reader_ = ZmodemHeaderReader();
  held_.clear();
}

std::string LateAnswerFilter::Pass(std::string_view bytes) {
  if (!watching_) return std::string(bytes);
  // The bytes held were read already; these are read now.
  std::string out = std::exchange(held_, std::string());
  const std::size_t before = out.size();
  out.append(bytes);
  std::size_t at = 0;
  if (const std::optional<ZmodemHeader> header = reader_.Next(bytes, at)) {
    // The far end has answered, or gone on without: what follows is the receiver's alone.
    watching_ = false;
    if (header->type == kZcrc) {
      const std::size_t end = before + at;
      const std::size_t length = std::min({reader_.EndedLength(), kHeaderMost, end});
      out.erase(end - length, length);
    }
    return out;
  }
  const std::size_t pending = std::min({reader_.Pending(), kHeaderMost, out.size()});
  held_ = out.substr(out.size() - pending);
  out.resize(out.size() - pending);
  return out;
}

std::string LateAnswerFilter::Stop() {
  watching_ = false;
  return std::exchange(held_, std::string());
}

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

void ZfileFinder::Byte(std::uint8_t byte) {
  if (std::optional<ZmodemHeader> header = reader_.Byte(byte)) Header(*header);
}

void ZfileFinder::Header(const ZmodemHeader& header) {
  ended_ = true;
  type_ = header.type;
  fields_ = header.fields;
  if (header.type != kZfile || subpackets_.size() >= kSubpacketsMost) return;
  Subpacket subpacket;
  subpacket.crc32 = header.crc32;
  // A hex header ends with CR LF, which a receiver reads as they come, whatever they are: the
  // byte after the header, and one more after a CR.
  if (!header.binary) subpacket.step = Subpacket::Step::kHexEnd;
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
  if (IsZmodemFlowControl(byte)) return std::nullopt;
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
        bytes.push_back(static_cast<char>(byte));
        step = Step::kCrc;
        return std::nullopt;
      }
      const std::optional<std::uint8_t> value = ZdleUnescaped(byte);
      if (!value) {
        step = Step::kDone;
        return std::nullopt;
      }
      bytes.push_back(static_cast<char>(*value));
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
      const std::optional<std::uint8_t> value = ZdleUnescaped(byte);
      if (!value) {
        step = Step::kDone;
        return std::nullopt;
      }
      crc[crcHave++] = *value;
      step = Step::kCrc;
      return crcHave == (crc32 ? 4 : 2) ? End() : std::nullopt;
    }
  }
  if (bytes.size() > kDataMost) step = Step::kDone;
  return std::nullopt;
}

std::optional<ZfileOffer> ZfileFinder::Subpacket::End() {
  step = Step::kDone;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!ZmodemCrcRight(data, bytes.size(), crc, crc32)) return std::nullopt;
  // Without its end byte, the subpacket's data.
  return ParseZfileInfo(std::string_view(bytes).substr(0, bytes.size() - 1));
}

}  // namespace line
