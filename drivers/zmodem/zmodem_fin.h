#pragma once
// Zmodem's ZFIN header (the end of a session) found in a stream of Zmodem bytes as they pass, in
// pieces of any size, in any of the forms zmodem_header.h reads, only with its CRC right. No I/O.
// Also the "OO" that closes a session after the ZFINs.

#include <string_view>

#include "drivers/zmodem/zmodem_header.h"

namespace line {

// What the sender writes last, after the receiver has answered its ZFIN: "over and out". The
// receiver waits for it before it ends.
inline constexpr std::string_view kOverAndOut = "OO";

class ZfinFinder {
 public:
  // More of the stream.
  void Take(std::string_view bytes);
  // Whether a whole ZFIN header has passed, in anything taken so far.
  bool Found() const { return found_; }

 private:
  ZmodemHeaderReader reader_;
  bool found_ = false;
};

}  // namespace line
