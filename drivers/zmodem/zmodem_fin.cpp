#include "drivers/zmodem/zmodem_fin.h"

namespace line {

void ZfinFinder::Take(std::string_view bytes) {
  std::size_t at = 0;
  while (const std::optional<ZmodemHeader> header = reader_.Next(bytes, at))
    if (header->type == kZfin) found_ = true;
}

}  // namespace line
