#pragma once
#include <cstdint>

namespace platform {

// One key as the PC keyboard delivers it: a character code and a scan code. An extended key
// (arrows, function keys, Alt combinations) has character code 0.
struct Key {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

}  // namespace platform
