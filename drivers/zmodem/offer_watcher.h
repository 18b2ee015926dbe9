#pragma once
// What a reader of a Zmodem session hands each file the sender offers (its ZFILE), before the
// receiver has the whole offer: the watcher may put the file's start in place first, and ask
// for the CRC-32 of the sender's first bytes of it before it does.

#include <cstdint>
#include <optional>

#include "drivers/zmodem/zmodem_file.h"

namespace line {

class OfferWatcher {
 public:
  virtual ~OfferWatcher() = default;
  // A file offered, rz not having all of its offer yet. Returns the count of the file's first
  // bytes whose CRC-32 the far end is to be asked for before rz gets the offer, or none.
  virtual std::optional<std::uint32_t> Offered(const ZfileOffer& offer) = 0;
  // The far end's answer to that question; none when it gave none in time.
  virtual void Answered(std::optional<std::uint32_t> crc) = 0;
  // The program has written something, which has not gone on to the line yet: its answer to an
  // offer, say, which it makes only once it has opened the file offered.
  virtual void ProgramSpoke() {}
};

}  // namespace line
