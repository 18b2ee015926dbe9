/*
 * Hands each byte to the header reader and remembers once a ZFIN has come out.
 */
#include "drivers/line/zmodem_fin.h"

namespace line {

void ZfinFinder::Take(std::string_view bytes) {
  for (const char c : bytes) {
    const std::optional<ZmodemHeader> header = reader_.Byte(static_cast<std::uint8_t>(c));
    if (header && header->type == kZfin) found_ = true;
  }
}

}  // namespace line
