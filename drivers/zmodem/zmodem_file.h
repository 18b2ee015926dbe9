#pragma once
// Zmodem's ZFILE (a file offered: its header, then a data subpacket with the file's name, size
// and modification time) found in the stream from the sender as it passes, in pieces of any
// size. Every header form counts (hex, binary with a 16-bit CRC, binary with a 32-bit CRC), and
// the subpacket only with its CRC right: what it says is what a receiver would take. The bytes are
// anyone's: the state kept is a header's few bytes and at most one subpacket. No I/O.
//
// The headers are looked for in every byte, inside a subpacket too, the way a receiver that lost
// its place finds the next: whatever subpacket a receiver takes for a ZFILE's, this finder has
// taken too, by the time its last byte has passed. And the CRC question a receiver asks about
// an offered file (ZCRC), whose late answer is kept from a receiver that never asked.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/zmodem/zmodem_header.h"

namespace line {

struct ZfileOffer {
  std::string name;        // as sent: any bytes but NUL
  long long size = -1;     // -1: not given
  long long mtime = 0;     // seconds since 1970; 0: not given
};

// What a ZFILE subpacket says: the name, then in ASCII the size (decimal) and the modification
// time (octal), each optional. Empty for one without a name.
std::optional<ZfileOffer> ParseZfileInfo(std::string_view data);

// The ZCRC header: a receiver asks with it for the CRC-32 of the offered file's first N bytes
// (N in its four fields), and the sender answers with one holding that CRC.
constexpr std::uint8_t kZcrc = 13;

// A header in the hex form, as a receiver sends one: type, its four fields (the first the lowest
// byte of `fields`), the CRC, CR LF and XON.
std::string HexHeader(std::uint8_t type, std::uint32_t fields);

// The far end's bytes on their way to a receiver once a question for its CRC (ZCRC) has gone
// unanswered in time: should the answer come late, it is taken out, until the far end sends a
// right header of another kind (it has gone on: what follows, its data, is never looked into).
// The bytes of a header under way at the end of a piece (its last kHeaderMost at most) are held
// until the bytes that end it. Cut into pieces anywhere, the bytes give the same as at once. The
// bytes are anyone's: the state kept is a header's few bytes. No I/O.
class LateAnswerFilter {
 public:
  static constexpr std::size_t kHeaderMost = 64;
  // Watches from here on, afresh.
  void Start();
  bool Watching() const { return watching_; }
  // More of the far end's bytes; returns what goes on to the receiver now.
  std::string Pass(std::string_view bytes);
  // The watch ends: the bytes held, handed back.
  std::string Stop();

 private:
  bool watching_ = false;
  ZmodemHeaderReader reader_;
  std::string held_;
};

// A header found in the stream.
struct FoundHeader {
  std::size_t end = 0;     // one past its last byte, in the bytes it ended in
  std::uint32_t fields = 0;
};

class ZfileFinder {
 public:
  // More of the stream. Returns the offers whose subpackets ended in bytes, in order.
  std::vector<ZfileOffer> Take(std::string_view bytes);
  // More of the stream, up to the end of the first right header of `type` in it, which is
  // returned; the bytes after it are left untaken. None (all taken) when bytes end none.
  std::optional<FoundHeader> TakeUntilHeader(std::string_view bytes, std::uint8_t type);

 private:
  // A subpacket after a ZFILE header, read to its end.
  struct Subpacket {
    enum class Step { kHexEnd, kHexLineFeed, kBytes, kEscape, kCrc, kCrcEscape, kDone };
    Step step = Step::kBytes;
    bool crc32 = false;
    std::string bytes;  // its bytes, then its end byte
    std::uint8_t crc[4] = {};
    int crcHave = 0;
    // One more byte; returns the offer once the subpacket has ended with its CRC right.
    std::optional<ZfileOffer> Take(std::uint8_t byte);
    std::optional<ZfileOffer> End();
  };
  void Byte(std::uint8_t byte);
  void Header(const ZmodemHeader& header);

  ZmodemHeaderReader reader_;
  bool ended_ = false;        // a right header has just ended
  std::uint8_t type_ = 0;     // its type
  std::uint32_t fields_ = 0;  // and fields
  // The subpackets being read. A receiver reading one does not look for headers in it, so one
  // begun goes on to its end even when a header appears in its bytes; that header's own
  // subpacket is read beside it.
  std::vector<Subpacket> subpackets_;
};

}  // namespace line
